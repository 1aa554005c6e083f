// A 16 x 16 picture that acts as a button: click, pointer enter and leave, a hint shown on hover,
// and the clicked mark that freezes its picture after an action. It takes the focus by Tab and is
// pressed by Space or Enter; screen readers see a button named by its hint.
#pragma once

#include <QLabel>

namespace quillory::shell {

class PictureButton : public QLabel {
  Q_OBJECT
 public:
  explicit PictureButton(QWidget* parent = nullptr);

  int Clicked() const { return FClicked; }
  void SetClicked(int value) { FClicked = value; }

  // The hint, as the design names it (shown as the tool tip).
  QString Hint() const { return FHint; }
  void SetHint(const QString& hint);

  // What a click does: emits clicked() while the button is enabled.
  void Press();

 signals:
  void clicked();
  void entered();
  void left();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int FClicked = 0;
  QString FHint;
};

}  // namespace quillory::shell
