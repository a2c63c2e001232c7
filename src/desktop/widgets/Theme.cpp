// Fusion's palettes: its standard light one and a dark one in the same roles; check boxes that
// show on either.
#include "desktop/widgets/Theme.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <functional>
#include <optional>

namespace murvel::desktop {

namespace {

QPalette darkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6), muted(0x8a, 0x8d, 0x93);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Light, QColor(0x45, 0x48, 0x4e));
  p.setColor(QPalette::Midlight, QColor(0x3a, 0x3d, 0x42));
  p.setColor(QPalette::Mid, QColor(0x50, 0x53, 0x59));
  p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0x35, 0x74, 0xc6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xf0));
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, muted);
  return p;
}

// An icon made when it is first drawn or measured.
class LazyIconEngine : public QIconEngine {
 public:
  explicit LazyIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QIconEngine* clone() const override { return new LazyIconEngine(*this); }

 private:
  const QIcon& icon() {
    if (!icon_) icon_ = make_();
    return *icon_;
  }

  std::function<QIcon()> make_;
  std::optional<QIcon> icon_;
};

// A style over another whose check boxes keep a visible edge on a dark palette: Fusion draws the
// edge darker than the window, which on a dark one is not seen (a menu's unchecked box, a task's).
// Its own icons are read when first shown: they are image files, and reading the first one loads
// every image format plug-in, which the menu bar would otherwise do for its (mostly hidden)
// overflow button before the window is first painted.
class VisibleBoxStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (option != nullptr) return QProxyStyle::standardIcon(icon, option, widget);
    // The widget may be gone by then, and the style replaced (the base then goes with it).
    return QIcon(new LazyIconEngine([base = QPointer<QStyle>(baseStyle()), icon] {
      return base ? base->standardIcon(icon) : QIcon();
    }));
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || !isDark(option->palette)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(option->palette.color(QPalette::Disabled, QPalette::Text));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
  }
};

}  // namespace

void applyTheme(Theme theme) {
  static const QPalette system = QApplication::palette();
  static const QString systemStyle = QApplication::style()->name();
  const QString style = theme == Theme::system ? systemStyle : QStringLiteral("Fusion");
  QApplication::setStyle(new VisibleBoxStyle(QStyleFactory::create(style)));
  QApplication::setPalette(theme == Theme::system  ? system
                           : theme == Theme::light ? QApplication::style()->standardPalette()
                                                   : darkPalette());
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

QColor alarmColour(const QPalette& palette) {
  return isDark(palette) ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc0, 0x1c, 0x28);
}

QIcon appIcon() { return QIcon::fromTheme(QStringLiteral("murvel-desktop"), QIcon(QStringLiteral(":/murvel-desktop.svg"))); }

}  // namespace murvel::desktop
