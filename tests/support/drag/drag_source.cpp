// A drag source in its own process, as a file manager is: a small window at
// a given place that starts a drag of the given files when the left button
// is pressed on it. It prints "ready" once shown and, when the drag is over,
// "copy" or "ignore" (the target's answer); once its input is closed it exits
// 0 after a copy, 1 after a refusal.
//   drag_source X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

namespace {

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkCyan); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || m_started)
            return;
        m_started = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("%s\n", action == Qt::CopyAction ? "copy" : "ignore");
        std::fflush(stdout);
        // The target asks for the files after the drop: stay until the
        // caller closes our input.
        const int code = action == Qt::CopyAction ? 0 : 1;
        auto* input = new QSocketNotifier(0, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, [code] {
            char buf[64];
            if (::read(0, buf, sizeof buf) <= 0)
                QCoreApplication::exit(code);
        });
    }

private:
    QList<QUrl> m_urls;
    bool m_started = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i)
        urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    Source source(urls);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 60, 60);
    source.show();
    // Ready once the window can take the press.
    auto* poll = new QTimer(&source);
    QObject::connect(poll, &QTimer::timeout, &source, [&source, poll] {
        if (source.windowHandle() != nullptr && source.windowHandle()->isExposed()) {
            poll->stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll->start(20);
    return app.exec();
}
