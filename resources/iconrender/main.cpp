// Build-time tool: renders each SVG of the icon set into a PNG of the size the SVG declares.
// Usage: halvorine_iconrender OUTDIR file.svg ...   (OUTDIR/<name>.png for each file)
// Any file that does not parse, uses what the SVG renderer ignores (it warns), declares no
// size or cannot be written fails the build.

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// The renderer skips what it does not support with a warning; a drawing that lost a part is
// a fault, not a picture.
static int warnings = 0;

static void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "iconrender: %s\n", qPrintable(message));
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++warnings;
}

static bool renderOne(const QString& svgPath, const QDir& outDir)
{
    const int before = warnings;
    QSvgRenderer renderer(svgPath);
    const QSize size = renderer.defaultSize();
    if (!renderer.isValid() || size.isEmpty()) {
        std::fprintf(stderr, "iconrender: %s: not a valid SVG with a size\n", qPrintable(svgPath));
        return false;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter);
    }
    if (warnings != before) {
        std::fprintf(stderr, "iconrender: %s: the renderer warned\n", qPrintable(svgPath));
        return false;
    }
    // Straight alpha in the file: what the PNG format stores.
    const QString out = outDir.filePath(QFileInfo(svgPath).completeBaseName() + QStringLiteral(".png"));
    if (!image.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
        std::fprintf(stderr, "iconrender: cannot write %s\n", qPrintable(out));
        return false;
    }
    return true;
}

int main(int argc, char* argv[])
{
    // The drawings hold no text (words are outlines), so no font or display is needed.
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(countWarnings);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: halvorine_iconrender OUTDIR file.svg ...\n");
        return 2;
    }
    QDir outDir(args.at(1));
    if (!outDir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "iconrender: cannot create %s\n", qPrintable(args.at(1)));
        return 1;
    }
    bool ok = true;
    for (int i = 2; i < args.size(); ++i)
        ok = renderOne(args.at(i), outDir) && ok;
    return ok ? 0 : 1;
}
