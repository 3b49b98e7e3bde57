// A drag source as a file manager is one, for desktop sessions that drop files through X: a small
// window that starts a drag of the files named on its command line when the mouse is pressed in it.
// Drive it with xdotool: press inside it, move to the target, release. Prints whether the drop was
// taken. Built on demand (target drag_files).
//
//   drag_files [--at X,Y] FILE...
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource final : public QLabel {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        setText(QString("drag %1 file(s)").arg(urls_.size()));
        setAlignment(Qt::AlignCenter);
        setWindowTitle("drag-files");
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        std::printf("drop %s\n", done == Qt::IgnoreAction ? "refused" : "taken");
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QPoint at(20, 20);
    if (args.size() >= 2 && args.front() == "--at") {
        const QStringList xy = args.at(1).split(',');
        if (xy.size() == 2) at = QPoint(xy[0].toInt(), xy[1].toInt());
        args = args.mid(2);
    }
    QList<QUrl> urls;
    for (const QString& file : args) urls.push_back(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    if (urls.isEmpty()) {
        std::fprintf(stderr, "usage: drag_files [--at X,Y] FILE...\n");
        return 2;
    }
    DragSource source(urls);
    source.resize(200, 80);
    source.move(at);
    source.show();
    return app.exec();
}
