#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Lumivo"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1024, 768);
    window.setWindowTitle(QStringLiteral("Lumivo"));
    window.show();
    return app.exec();
}
