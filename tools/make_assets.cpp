// Draws the published images of the Assets folder: the software logo and
// icon, the developer logo, the default company logo and the application
// icon. Run through tools/make_assets.sh; the images are committed.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// The Tamsadle mark: a ledger page with a balanced "T" of two columns.
QImage software_mark(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient background(0, 0, 0, s);
    background.setColorAt(0, QColor("#1f6f8b"));
    background.setColorAt(1, QColor("#0f3d57"));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    p.fillPath(rounded, background);

    // The page.
    QRectF page(s * 0.22, s * 0.18, s * 0.56, s * 0.66);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#fdfaf2"));
    p.drawRoundedRect(page, s * 0.04, s * 0.04);
    // The T account: a bar and a stem.
    p.setBrush(QColor("#e0a526"));
    p.drawRect(QRectF(page.left() + s * 0.06, page.top() + s * 0.12, page.width() - s * 0.12, s * 0.06));
    p.drawRect(QRectF(page.center().x() - s * 0.03, page.top() + s * 0.12, s * 0.06, page.height() - s * 0.2));
    // Ledger lines on both sides of the stem.
    p.setBrush(QColor("#9bb7c4"));
    for (int i = 0; i < 4; ++i) {
        const qreal y = page.top() + s * (0.26 + 0.08 * i);
        p.drawRect(QRectF(page.left() + s * 0.06, y, s * 0.14, s * 0.025));
        p.drawRect(QRectF(page.center().x() + s * 0.06, y, s * 0.14, s * 0.025));
    }
    return image;
}

QImage developer_mark(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#3b2f63"));
    p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
    // A "Q" drawn as a ring and a tail.
    QPen ring(QColor("#f4c95d"), s * 0.09, Qt::SolidLine, Qt::RoundCap);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.27, s * 0.25, s * 0.46, s * 0.46));
    p.drawLine(QPointF(s * 0.58, s * 0.6), QPointF(s * 0.74, s * 0.78));
    return image;
}

QImage company_mark(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#eef2f5"));
    p.drawRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.1, s * 0.1);
    // A simple shop front: roof, awning stripes and a door.
    p.setBrush(QColor("#5c7a8a"));
    QPolygonF roof;
    roof << QPointF(s * 0.15, s * 0.42) << QPointF(s * 0.5, s * 0.16) << QPointF(s * 0.85, s * 0.42);
    p.drawPolygon(roof);
    p.setBrush(QColor("#c8d3da"));
    p.drawRect(QRectF(s * 0.2, s * 0.42, s * 0.6, s * 0.42));
    for (int i = 0; i < 6; ++i) {
        p.setBrush(i % 2 ? QColor("#ffffff") : QColor("#d9534f"));
        p.drawRect(QRectF(s * (0.2 + 0.1 * i), s * 0.42, s * 0.1, s * 0.08));
    }
    p.setBrush(QColor("#5c7a8a"));
    p.drawRect(QRectF(s * 0.44, s * 0.6, s * 0.12, s * 0.24));
    return image;
}

bool save(const QImage& image, const QString& path, const char* format) {
    if (!image.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamsadle-make-assets ASSETS_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]) + '/';
    bool ok = save(software_mark(512), dir + "software_logo.png", "PNG") &&
              save(software_mark(256), dir + "software_icon.png", "PNG") &&
              save(developer_mark(256), dir + "developer_logo.png", "PNG") &&
              save(company_mark(256), dir + "company_logo.png", "PNG") &&
              save(software_mark(256), dir + "app_icon.ico", "ICO");
    return ok ? 0 : 1;
}
