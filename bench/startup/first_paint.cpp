// Preloaded into a Qt program (LD_PRELOAD): ends the process as soon as its first top-level
// window has been painted, so that the time from exec to exit is the time to the first picture.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && w->isWindow()) {
                seen_ = true;
                // Once this paint has reached the screen: the next turn of the event loop.
                QTimer::singleShot(0, [] { ::_exit(0); });
            }
        }
        return false;
    }

private:
    bool seen_ = false;
};

void install() { qApp->installEventFilter(new FirstPaint); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
