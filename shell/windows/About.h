// The about box: product name and version over a mosaic of tiles, with the maker's links.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QUrl>
#include <QWidget>

#include "uUtils.h"

class QFrame;
class QLabel;

namespace quillory::shell {

// Settings of each build (deployment section "Maker").
struct TAboutDetails {
  QString Copyright;    // the line naming the maker
  QString WebURL;       // "WebURL": the maker's web page, http or https
  QString SupportMail;  // "SupportMail": the support mail address
};

// Created per use; closes on a click, Enter, Escape or when another of the program's windows
// becomes active, and then deletes itself.
class TfrmAbout : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmAbout(const TAboutDetails& ADetails, QWidget* AParent = nullptr);

  // The program's version as built, for example 1.1.0.0.
  static QString GetVersionText();

  // Opens the maker's page and mail links; the desktop's default handler unless set.
  std::function<void(const QUrl&)> OpenUrl;

  void FormClick();
  void lblSiteClick();
  void lblMailClick();

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  struct TTile {
    QLabel* Label;
    TColor Color;
  };

  QLabel* AddTile(const char* AName, int ALeft, int ATop, int AWidth, int AHeight, TColor AColor);
  QLabel* AddText(const char* AName, const QString& AText, int ALeft, int ATop, const QFont& AFont);
  void FormCreate();

  TAboutDetails FDetails;
  std::vector<TTile> FTiles;

  QLabel* lbViolet;
  QLabel* lblLilac;
  QLabel* lblGreen;
  QLabel* lblLightGreen;
  QLabel* lblLightRed;
  QLabel* lblRed;
  QLabel* lblGray;
  QLabel* lblBlue;
  QLabel* lblBrawn;
  QLabel* lblProgName;
  QLabel* lblVersion;
  QLabel* imgIcon;
  QFrame* Bevel1;
  QLabel* lblLows;
  QLabel* lblSite;
  QLabel* lbSupport1;
  QLabel* lbSupport2;
  QLabel* lblYellow;
  QLabel* lbFeedback;
  QLabel* lblMail;
  QLabel* lblCopyright;
};

}  // namespace quillory::shell
