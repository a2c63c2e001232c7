// The tray icon and its menu, rebuilt from each snapshot.
#include "desktop/widgets/TrayIcon.h"

#include "desktop/widgets/MainWindow.h"
#include "desktop/widgets/Theme.h"

#include <QApplication>
#include <QPainter>

namespace murvel::desktop {

// The window is both the QObject parent and a held reference, so the icon object goes when the
// window does. Nothing appears in the tray yet: updates that arrive before show() only store the
// snapshot, set the tooltip and mark the menu stale.
TrayIcon::TrayIcon(MainWindow& window, SnapshotPtr current)
    : QObject(&window), window_(window), snapshot_(std::move(current)) {
  icon_.setContextMenu(&menu_);
  icon_.setToolTip(QStringLiteral("Murvel"));
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) window_.present();
  });
  connect(&window, &MainWindow::shown, this, &TrayIcon::update);
  // Covers a menu opened while the icon is not in the tray, when update() has left it unfilled.
  connect(&menu_, &QMenu::aboutToShow, this, [this] {
    if (menuStale_) fillMenu();
  });
}

void TrayIcon::show() {
  // The icon is drawn only now: none of it is needed before the icon is in the tray.
  icon_.setIcon(appIcon());
  // Has to come before update(), which draws the badge and fills the menu only for a visible icon.
  icon_.show();
  count_ = -1;  // the badge is drawn only once the icon is shown
  update(snapshot_);
}

// Draws the badge separately for each icon size, so its digits are rendered at that size and not
// scaled. Zero gives the plain icon, and 100 or more reads "99+".
QIcon TrayIcon::badged(int count) const {
  const QIcon base = appIcon();
  if (count == 0) return base;
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pixmap = base.pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(7, size * 9 / 16));
    painter.setFont(font);
    // The badge covers the lower right two thirds: at size 24 it starts at 8, 8 and is 16 wide,
    // with digits 24 * 9 / 16 = 13 pixels high.
    const QRect badge(size / 3, size / 3, size - size / 3, size - size / 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc0, 0x1c, 0x28));
    painter.drawEllipse(badge);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    // Painting has to end before the pixmap is copied into the icon; the painter would otherwise
    // stay active until the end of the loop body.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void TrayIcon::update(const SnapshotPtr& snapshot) {
  snapshot_ = snapshot;
  // A null snapshot counts as zero tasks, but leaves the previous tooltip in place.
  const int count = snapshot ? static_cast<int>(snapshot->overdueCount + snapshot->todayCount) : 0;
  // The icon is redrawn only when the number changes. While the icon is hidden count_ keeps its
  // old value, so count() does not follow the snapshots then.
  if (count != count_ && icon_.isVisible()) {
    count_ = count;
    icon_.setIcon(badged(count));
  }
  if (snapshot)
    icon_.setToolTip(QStringLiteral("Murvel — просрочено: %1, на сегодня: %2")
                         .arg(snapshot->overdueCount)
                         .arg(snapshot->todayCount));
  menuStale_ = true;
  if (icon_.isVisible()) fillMenu();
}

void TrayIcon::fillMenu() {
  menuStale_ = false;
  const SnapshotPtr& snapshot = snapshot_;
  // clear() deletes the actions the menu owns, so no pointer to an earlier action may be kept
  // across a refill.
  menu_.clear();
  menu_.addAction(QStringLiteral("Добавить задачу…"), &window_, [this] { window_.presentAddBar(); });
  if (snapshot && !snapshot->nextDue.empty()) {
    menu_.addSeparator();
    for (const TaskRow& row : snapshot->nextDue) {
      // The id is copied into the action's lambda because the snapshot, and the row with it, may
      // be replaced before the user clicks.
      const QString id = QString::fromStdString(row.item.id);
      QString text = QString::fromStdString(row.item.title);
      if (const auto& deadline = row.deadlineText(*snapshot)) text += QStringLiteral(" — ") + QString::fromStdString(*deadline);
      QAction* action = menu_.addAction(text, &window_, [this, id] { window_.present(id); });
      if (row.state(*snapshot) == DueState::overdue) {
        QFont font = action->font();
        font.setBold(true);
        action->setFont(font);
      }
    }
  }
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Открыть Murvel"), &window_, [this] { window_.present(); });
  menu_.addAction(QStringLiteral("Выход"), qApp, &QApplication::quit);
}

}  // namespace murvel::desktop
