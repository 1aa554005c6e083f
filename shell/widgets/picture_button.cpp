/*
 * Turns a label into a button usable by keyboard and screen reader. A left release inside it emits
 * clicked, and Space, Enter and the accessibility press action go through Press, which emits
 * clicked only while enabled. A focus rectangle is drawn over the picture while it has focus.
 */
#include "picture_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include "plain_text.h"

namespace quillory::shell {

namespace {

// A picture label would read as static text: to a screen reader it is a button with a press.
class PictureButtonAccessible : public QAccessibleWidget {
 public:
  explicit PictureButtonAccessible(PictureButton* AButton)
      : QAccessibleWidget(AButton, QAccessible::Button) {}
  QStringList actionNames() const override { return {pressAction()}; }
  // The name says what the button does; the tool tip (the same hint, as markup) is no
  // description.
  QString text(QAccessible::Text AText) const override {
    if (AText == QAccessible::Description) return widget()->accessibleDescription();
    return QAccessibleWidget::text(AText);
  }
  void doAction(const QString& AName) override {
    if (AName == pressAction()) static_cast<PictureButton*>(widget())->Press();
  }
};

QAccessibleInterface* PictureButtonAccessibleFactory(const QString& AClass, QObject* AObject) {
  // The factory is asked about every accessible object. It answers only for this exact class name
  // and returns null for everything else.
  if (AClass == QLatin1String(PictureButton::staticMetaObject.className())) {
    return new PictureButtonAccessible(static_cast<PictureButton*>(AObject));
  }
  return nullptr;
}

}  // namespace

PictureButton::PictureButton(QWidget* parent) : QLabel(parent) {
  // A function-local static runs its initializer once, so the factory is installed on the first
  // construction only, however many buttons are made.
  static const bool registered =
      (QAccessible::installFactory(PictureButtonAccessibleFactory), true);
  (void)registered;
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::TabFocus);
}

void PictureButton::SetHint(const QString& hint) {
  FHint = hint;
  // Hints are built from names the service sends.
  setToolTip(PlainToolTip(hint));
  setAccessibleName(hint);
}

void PictureButton::Press() {
  if (isEnabled()) emit clicked();
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Any modifier other than the keypad one, as in Shift+Space or Ctrl+Enter, passes the key on
      // to QLabel instead of pressing.
      if (event->modifiers() & ~Qt::KeypadModifier) break;
      Press();
      return;
    default:
      break;
  }
  QLabel::keyPressEvent(event);
}

void PictureButton::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = rect();
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release after the pointer was dragged off the label does not click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
}

void PictureButton::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  emit entered();
}

void PictureButton::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  emit left();
}

}  // namespace quillory::shell
