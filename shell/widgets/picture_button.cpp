#include "picture_button.h"

#include <QMouseEvent>

#include "plain_text.h"

namespace quillory::shell {

PictureButton::PictureButton(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setAlignment(Qt::AlignCenter);
}

void PictureButton::SetHint(const QString& hint) {
  FHint = hint;
  // Hints are built from names the service sends.
  setToolTip(PlainToolTip(hint));
}

void PictureButton::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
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
