// A small window that drags files into another program, for the window journeys: pressing the
// primary button on it starts a drag of the files named on the command line (as file URLs), which
// the pointer then carries wherever xdotool moves it; letting go drops them there. It prints
// "ready" once it is shown, and "dropped copy" or "dropped nothing" when the drag ends (once the
// drop has reached the display).
//   drag-source X Y FILE...
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

class Source final : public QRasterWindow {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(255, 140, 0)); }
    void exposeEvent(QExposeEvent* e) override {
        QRasterWindow::exposeEvent(e);
        if (isExposed() && !announced_) {
            announced_ = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        // Started once the press has been handled: the drag runs a loop of its own.
        QTimer::singleShot(0, this, [this] {
            auto* drag = new QDrag(this);
            auto* mime = new QMimeData;
            mime->setUrls(urls_);
            drag->setMimeData(mime);
            const Qt::DropAction done = drag->exec(Qt::CopyAction);
            // The drop is only queued for the display when the drag returns; the journey may end
            // this program as soon as it reads the line below, and a drop still queued would
            // never reach the window it was let go over.
            QGuiApplication::sync();
            std::printf(done == Qt::CopyAction ? "dropped copy\n" : "dropped nothing\n");
            std::fflush(stdout);
        });
    }

private:
    QList<QUrl> urls_;
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: drag-source X Y FILE...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i) urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    Source source(urls);
    source.setTitle("drag-source");
    source.setFlag(Qt::FramelessWindowHint);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 60, 60);
    source.show();
    return app.exec();
}
