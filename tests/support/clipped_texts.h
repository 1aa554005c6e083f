// Finds the texts a window cuts off: every label, button and group box title whose text needs
// more room than the control has (its width; of its height, what the letters cover).
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <string>
#include <vector>

#include "picture_button.h"

namespace quillory::test {

inline std::vector<std::string> clippedTexts(QWidget& AWindow) {
  std::vector<std::string> clipped;
  const auto check = [&](QWidget* AWidget, QSize ANeeded, const QString& AText) {
    if (AText.isEmpty() || AWidget->isHidden()) return;
    if (ANeeded.width() > AWidget->width() || ANeeded.height() > AWidget->height()) {
      clipped.push_back(AWidget->objectName().toStdString() + " \"" + AText.toStdString() +
                        "\" needs " + std::to_string(ANeeded.width()) + "x" +
                        std::to_string(ANeeded.height()) + ", has " +
                        std::to_string(AWidget->width()) + "x" + std::to_string(AWidget->height()));
    }
  };
  const auto inked = [](const QWidget* AWidget, const QString& AText) {
    return AWidget->fontMetrics().tightBoundingRect(AText).height();
  };
  for (QLabel* label : AWindow.findChildren<QLabel*>()) {
    if (qobject_cast<quillory::shell::PictureButton*>(label)) continue;
    if (label->wordWrap()) {
      check(label, {label->width(), label->heightForWidth(label->width())}, label->text());
    } else {
      check(label, {label->sizeHint().width(), inked(label, label->text())}, label->text());
    }
  }
  for (QAbstractButton* button : AWindow.findChildren<QAbstractButton*>()) {
    // A push button's hint has a minimum width of the style's; the text needs only its margins.
    const int width =
        qobject_cast<QPushButton*>(button)
            ? button->fontMetrics().horizontalAdvance(button->text()) +
                  2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
            : button->sizeHint().width();
    check(button, {width, inked(button, button->text())}, button->text());
  }
  for (QGroupBox* box : AWindow.findChildren<QGroupBox*>()) {
    // The title sits on the frame with a margin on each side.
    check(box, {box->fontMetrics().horizontalAdvance(box->title()) + 16, 0}, box->title());
  }
  return clipped;
}

}  // namespace quillory::test
