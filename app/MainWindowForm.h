#pragma once

class QGridLayout;
class QHBoxLayout;
class QMainWindow;
class QPushButton;
class QSpacerItem;
class QStatusBar;
class QWidget;

// The widgets and layouts of the main window's form, built by code. The
// widgets belong to the window through their Qt parents; this set only
// points at them.
struct MainWindowForm {
    QWidget *centralWidget = nullptr;
    QWidget *gridLayoutWidget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QSpacerItem *imageSpacer = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pshStart = nullptr;
    QPushButton *pshStop = nullptr;
    QPushButton *pshSetup = nullptr;
    QPushButton *pshZoomIn = nullptr;
    QPushButton *pshZoomOut = nullptr;
    QPushButton *pshDiff = nullptr;
    QPushButton *pshFit = nullptr;
    QPushButton *pshGray = nullptr;
    QPushButton *pshColor = nullptr;
    QPushButton *pshCross = nullptr;
    QSpacerItem *plotSpacer = nullptr;
    QStatusBar *statusBar = nullptr;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};
