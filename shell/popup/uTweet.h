// The tweet popup: a borderless, always-on-top, translucent speech bubble above the tray that
// stacks one card per new tweet (newest on top), fades in, stays while the pointer moves over it
// and fades out by itself.
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "uTweetFrame.h"

class QScrollArea;
class QTimer;

namespace quillory {
class TTwitterTweet;
}

namespace quillory::shell {

enum TFormStatus : std::uint8_t { fsHidden, fsAppearance, fsVisible, fsHiding };

class TfrmTweet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 285;
  static constexpr int kTail = 20;
  static constexpr int kFadeTick = 40;
  static constexpr int kVisiblePeriod = 3500;

  explicit TfrmTweet(QWidget* owner = nullptr);
  ~TfrmTweet() override;

  // Adds a card for the tweet and shows the popup; throws when the card cannot be filled.
  void ShowTweet(const quillory::TTwitterTweet& ATweet);
  void ShowTweet(const TTweetCardData& ATweet);
  // The tweets the user asked for take the keyboard when they show (a poll's never do); the
  // popup stays while it has the keyboard, and Escape closes it.
  void WantKeyboard() { FWantKeyboard = true; }

  void BuildRgn();
  void FrameResize();
  void StartVisiblePeriod();
  void FormMouseLeave();
  void tmrShowTimer();
  void WMNCHitTest();

  // The popup's colour (0x00BBGGRR), set by the settings dialog; the cards take it too.
  std::uint32_t Color() const;
  void SetColor(std::uint32_t AColor);

  TFormStatus FormStatus() const { return FFormStatus; }
  std::uint8_t AlphaBlendValue() const { return FAlpha; }
  void SetAlphaBlendValue(std::uint8_t AValue);

  // Cards, newest first.
  std::size_t CardCount() const { return FCards.size(); }
  TfrTweet* Card(std::size_t AIndex) const { return FCards.at(AIndex).get(); }
  // The card of tweet AID from the server of the account AAccount (its text form): ids are only
  // unique on one server.
  TfrTweet* FindCard(std::int64_t AID, const std::string& AAccount = {}) const;

  // What the cards need from the program (client, web site).
  TCardServices& Services() { return FServices; }

  // The window region the popup is cut to, as built for its current size.
  QRegion WindowRegion() const { return FRegion; }

  // The tallest the popup gets: the screen's free height less the gap below it. Past that the
  // cards scroll inside it.
  int MaxHeight() const;
  // Holds the cards; scrolls once they are taller than the popup may be.
  QScrollArea* CardsArea() const { return FScroll; }

  QTimer* tmrShow;

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;  // FormPaint
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Where the pointer is, in screen coordinates.
  virtual QPoint PointerPos() const;

 private:
  bool PointerInside() const;
  int CardsHeight() const;
  void LayoutCards();
  // Lays out the cards and returns the popup's size for them: at most MaxHeight tall.
  QSize FitToCards();
  void WatchPointer(QWidget* AWidget);

  TFormStatus FFormStatus = fsHidden;
  bool FWantKeyboard = false;
  std::uint8_t FAlpha = 0;
  QRegion FRegion;
  QScrollArea* FScroll;
  QWidget* FCardsBox;
  TCardServices FServices;
  std::vector<std::unique_ptr<TfrTweet>> FCards;
};

}  // namespace quillory::shell
