// drawchart: writes the printable focusing chart as SVG, from the same
// description the simulated camera films, so the two never drift apart.
//
// Usage: drawchart <output file>
//
// The chart is 640 x 480 units printed at 256 x 192 mm, which fits an A4 and a
// letter page in landscape. Print levels are the paper's white and the ink's
// black; a camera sees them at about the levels the simulated camera uses.

#include "capture/FocusChart.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

QString rect(const QRectF &r, const char *fill)
{
    return QString("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(QLatin1String(fill));
}

QString polygon(const std::array<QPointF, 4> &corners, const char *fill)
{
    QStringList points;
    for (const QPointF &p : corners)
        points << QString("%1,%2").arg(p.x()).arg(p.y());
    return QString("  <polygon points=\"%1\" fill=\"%2\"/>\n").arg(points.join(' '), QLatin1String(fill));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawchart <output.svg>\n");
        return 2;
    }
    const FocusChart &chart = focusChart();
    const double w = FocusChart::width;
    const double h = FocusChart::height;
    const double captionHeight = 20;
    const double mmPerUnit = 256.0 / w;

    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << QString("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%1mm\" height=\"%2mm\" "
                   "viewBox=\"0 0 %3 %4\">\n")
               .arg(w * mmPerUnit)
               .arg((h + captionHeight) * mmPerUnit)
               .arg(w)
               .arg(h + captionHeight)
        << "  <title>Lumivex focusing chart</title>\n"
        << "  <rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << h + captionHeight << "\" fill=\"#ffffff\"/>\n"
        << rect(QRectF(0, 0, w, h), "#808080")
        << rect(chart.whiteField.rect, "#ffffff")
        << rect(chart.blackField.rect, "#000000");
    for (const QRectF &field : chart.barFields) {
        out << rect(field, "#000000");
        for (const auto &bar : chart.lightBars(field))
            out << rect(QRectF(bar.first, field.top(), bar.second - bar.first, field.height()), "#ffffff");
    }
    for (const FocusChart::Square &square : chart.squares)
        out << polygon(chart.corners(square), "#000000");
    out << QString("  <text x=\"%1\" y=\"%2\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"8\" "
                   "text-anchor=\"middle\" fill=\"#000000\">Lumivex focusing chart. Print at 100 %, landscape, "
                   "A4 or letter: the gray ground is 256 x 192 mm. Frame exactly the gray ground.</text>\n")
               .arg(w / 2)
               .arg(h + 13)
        << "</svg>\n";

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "drawchart: cannot write %s\n", argv[1]);
        return 1;
    }
    file.write(svg.toUtf8());
    return 0;
}
