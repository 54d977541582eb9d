/*
 * Builds the main window's widgets by hand: a grid with room for the picture and the plot, a row
 * of buttons beneath them and a status bar. setupUi works from the outside in, since each later
 * step needs an earlier widget or layout to stand in, and then calls retranslateUi, which goes
 * through the button pointers and so needs them filled.
 */
#include "app/MainWindowForm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>

namespace {

// Makes a new item for each gap: the layout it is added to owns and deletes it, so one item cannot
// serve twice.
QSpacerItem *rowSpacer()
{
    return new QSpacerItem(30, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

} // namespace

void MainWindowForm::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(992, 589);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    gridLayoutWidget = new QWidget(centralWidget);
    gridLayoutWidget->setObjectName(QStringLiteral("gridLayoutWidget"));
    // The central widget gets no layout here, so nothing in setupUi makes this rectangle follow
    // the window. It ends at 10 + 971 = 981 of the window's 992 across and at 10 + 551 = 561 of
    // 589 down.
    gridLayoutWidget->setGeometry(QRect(10, 10, 971, 551));

    gridLayout = new QGridLayout(gridLayoutWidget);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    imageSpacer = new QSpacerItem(20, 480, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(imageSpacer, 0, 0, 1, 1);

    // Has no parent until addLayout hands it to the grid, which is why the buttons are given
    // gridLayoutWidget as their parent directly.
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setSpacing(6);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(6, -1, -1, 0);

    auto button = [this](const char *name) {
        auto *b = new QPushButton(gridLayoutWidget);
        b->setObjectName(QLatin1String(name));
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        policy.setHorizontalStretch(40);
        policy.setVerticalStretch(40);
        policy.setHeightForWidth(b->sizePolicy().hasHeightForWidth());
        b->setSizePolicy(policy);
        b->setMinimumSize(QSize(40, 40));
        // pshCross becomes checkable only once the window has styled it.
        b->setCheckable(false);
        horizontalLayout_2->addWidget(b);
        return b;
    };
    pshStart = button("pshStart");
    pshStop = button("pshStop");
    horizontalLayout_2->addItem(rowSpacer());
    pshSetup = button("pshSetup");
    horizontalLayout_2->addItem(rowSpacer());
    pshZoomIn = button("pshZoomIn");
    pshZoomOut = button("pshZoomOut");
    pshDiff = button("pshDiff");
    pshFit = button("pshFit");
    horizontalLayout_2->addItem(rowSpacer());
    pshGray = button("pshGray");
    pshColor = button("pshColor");
    horizontalLayout_2->addItem(rowSpacer());
    pshCross = button("pshCross");
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Under both columns, so that the buttons never hold the picture's
    // column wider than the value panel leaves it.
    gridLayout->addLayout(horizontalLayout_2, 1, 0, 1, 3);
    plotSpacer = new QSpacerItem(300, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    gridLayout->addItem(plotSpacer, 0, 1, 1, 1);

    window->setCentralWidget(centralWidget);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    QFont font;
    font.setWeight(50);
    statusBar->setFont(font);
    window->setStatusBar(statusBar);

    retranslateUi(window);
    // Comes last because it matches slots named on_<object>_<signal> to children by object name; a
    // widget made or named after this call would not be connected.
    QMetaObject::connectSlotsByName(window);
}

void MainWindowForm::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow"));
    for (QPushButton *b : {pshStart, pshStop, pshSetup, pshZoomIn, pshZoomOut, pshDiff, pshFit,
                           pshGray, pshColor, pshCross})
        b->setText(QString());
}
