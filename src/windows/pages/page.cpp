/*
 * Decides when a page reads the open books. Signals from the session mark the page outdated; a
 * visible page then refreshes at once, while a hidden one waits for showEvent. A refresh loads
 * first and applies the rights afterwards, also when no books are open.
 */
#include "src/windows/pages/page.hpp"

#include <QAction>
#include <QTimer>
#include <exception>

Page::Page(BooksSession& session, BooksSession::Changes changes, QWidget* parent)
    : QWidget(parent), session_(session) {
    // Newly opened books outdate the page whatever its change mask says, and its old choices go
    // before anything is read.
    connect(&session_, &BooksSession::opened, this, [this] {
        forgetChoices();
        refreshWhenShown();
    });
    connect(&session_, &BooksSession::changed, this, [this, changes](BooksSession::Changes what) {
        if (what & changes) refreshWhenShown();
    });
}

void Page::refresh() {
    // Cleared before the load, so a change reported meanwhile can mark the page outdated again.
    outdated_ = false;
    if (session_.isOpen()) load();
    applyRights();
}

void Page::requireRight(QObject* control, BooksSession::Need need) { guarded_.emplace_back(control, need); }

void Page::applyRights() {
    for (const auto& [control, need] : guarded_) {
        const bool may = session_.may(need);
        const QString why = may ? QString() : session_.whyNot(need);
        if (auto* widget = qobject_cast<QWidget*>(control)) {
            widget->setEnabled(may);
            widget->setToolTip(why);
        } else if (auto* action = qobject_cast<QAction*>(control)) {
            action->setEnabled(may);
            action->setToolTip(why);
        }
    }
}

void Page::refreshWhenShown() {
    outdated_ = true;
    if (isVisible()) refresh();
}

void Page::bringUpToDate() {
    if (outdated_) refresh();
}

bool Page::read(const QString& label, const std::function<void()>& work) {
    try {
        session_.runLong(this, label, work);
        return true;
    } catch (const std::exception& e) {
        emit session_.problem(tamsadle::books::is_interruption(e)
                                  ? tr("Stopped; File > Refresh (F5) reads the books again.")
                                  : tr("The books could not be read: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void Page::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the show has been painted: the page appears at once, and its
    // reading follows.
    if (outdated_) QTimer::singleShot(0, this, [this] {
            // The page may be hidden again before the timer fires; it then stays outdated and
            // reads when next shown.
            if (isVisible()) bringUpToDate();
        });
}
