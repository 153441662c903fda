#include "ui/hiding.h"

#include "ui/gamewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>

namespace {

// Hears of every window of the game that is shown while the button is hidden.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void(QWidget*)> shown) : shown_(std::move(shown)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) shown_(widget);
        }
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

}  // namespace

Hiding::Hiding(World& world) : world_(world) {}

Hiding::~Hiding() = default;

void Hiding::hidebutton() {
    if (hidden_) return;
    hidden_ = true;
    QWidget* button = world_.button;
    gone_.clear();
    gone_.emplace_back(button);
    std::vector<QWidget*> numbers;
    for (QWidget* window : button->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!window->isWindow() || !window->isVisible()) continue;
        // A floating number is never placed: it is gone before the button is
        // back, and its retirement hides it as ever.
        if (placed(window))
            gone_.emplace_back(window);
        else
            numbers.push_back(window);
    }
    for (const QPointer<QWidget>& window : gone_) window->hide();
    for (QWidget* number : numbers) number->hide();
    // Qt has shown a window by the time it tells of it: it goes on the
    // loop's next pass, before it has been drawn.
    watch_ = std::make_unique<ShowWatch>([this](QWidget* window) {
        if (window->parentWidget() != world_.button) return;
        world_.timers.after(0, [this, window = QPointer<QWidget>(window)] {
            if (window && hidden_) keep(window);
        });
    });
    QCoreApplication::instance()->installEventFilter(watch_.get());
    if (changed) changed();
}

void Hiding::keep(QWidget* window) {
    if (std::find(gone_.begin(), gone_.end(), window) == gone_.end()) gone_.emplace_back(window);
    window->hide();
}

void Hiding::showbutton() {
    if (!hidden_) return;
    hidden_ = false;
    watch_.reset();
    // The button last, and activated: where the window manager gives the
    // keys to the window that maps last (under Wine, which leaves the keys to
    // it), that is the button too. The others are kept above it as ever,
    // being its own.
    for (std::size_t i = 1; i < gone_.size(); ++i)
        if (gone_[i]) gone_[i]->show();
    if (gone_.front()) gone_.front()->show();
    gone_.clear();
    if (QWidget* button = world_.button) button->activateWindow();
    if (changed) changed();
}
