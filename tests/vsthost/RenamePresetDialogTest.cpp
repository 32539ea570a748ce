// The rename dialog, run from the plug-in window's "Rename" as the user meets it: what it gives
// back for each answer, what the plug-in stores, and the key forwarding around it.

#include "WindowTestSupport.h"

#include "vsthost/RenamePresetDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using VstHostTest::whenReady;
using VstHostTest::WindowHost;

namespace {

struct Parts {
  Velk::RenamePresetDialog* dialog;
  QLineEdit* edit;
  QPushButton* ok;
  QPushButton* cancel;
};

Parts parts(Velk::RenamePresetDialog* dialog) {
  auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox");
  return {dialog, dialog->findChild<QLineEdit*>("nameLineEdit"), box->button(QDialogButtonBox::Ok),
          box->button(QDialogButtonBox::Cancel)};
}

// Runs "Rename" with the current program named `start`, answering the dialog with `answer` once
// it shows. The program's name afterwards.
QString rename(WindowHost& host, const QString& start, const std::function<void(const Parts&)>& answer,
               bool* keysForwardedMeanwhile = nullptr) {
  host.plugin().setProgramName(start);
  Velk::RenamePresetDialog* dialog = nullptr;
  whenReady(
      [&] {
        dialog = host.window().findChild<Velk::RenamePresetDialog*>();
        return dialog && dialog->isVisible();
      },
      [&] {
        if (keysForwardedMeanwhile)
          *keysForwardedMeanwhile = host.keyboard().captureEnabled();
        answer(parts(dialog));
      });
  host.child<QAction>("renamePresetAction")->trigger();
  return host.plugin().programName();
}

}  // namespace

TEST(VstRenameDialog, EachAnswerGivesItsName) {
  const QString twelve = QString(12, QChar(0xE9));
  struct Case {
    const char* what;
    QString start;
    std::function<void(const Parts&)> answer;
    QString stored;
  };
  const Case cases[] = {
      {"blanks around, OK at once", "  Lead  ", [](const Parts& p) { p.ok->click(); }, "Lead"},
      {"Return", "Old",
       [](const Parts& p) {
         p.edit->setText("New");
         QTest::keyClick(p.edit, Qt::Key_Return);
       },
       "New"},
      {"Cancel", "Old",
       [](const Parts& p) {
         p.edit->setText("New");
         p.cancel->click();
       },
       "Old"},
      {"Escape", "Old",
       [](const Parts& p) {
         p.edit->setText("New");
         QTest::keyClick(p.dialog, Qt::Key_Escape);
       },
       "Old"},
      // Closing the window answers Cancel instead of leaving the rename waiting.
      {"title bar close", "Old",
       [](const Parts& p) {
         p.edit->setText("New");
         p.dialog->close();
       },
       "Old"},
      // 30 bytes: the plug-in keeps 24 of them, whole characters only.
      {"fifteen two-byte characters", "Old",
       [](const Parts& p) {
         p.edit->setText(QString(15, QChar(0xE9)));
         p.ok->click();
       },
       twelve},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowHost host;
    ASSERT_TRUE(host.ok());
    bool keysForwarded = true;
    EXPECT_EQ(rename(host, c.start, c.answer, &keysForwarded), c.stored);
    EXPECT_FALSE(keysForwarded);
    EXPECT_TRUE(host.keyboard().captureEnabled());
    // The list shows the name as the plug-in stored it.
    if (c.stored != c.start) {
      EXPECT_EQ(host.child<QComboBox>("programComboBox")->itemText(0), c.stored);
    }
    // The dialog goes once it was answered, when control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host.window().findChild<Velk::RenamePresetDialog*>(), nullptr);
  }
}

TEST(VstRenameDialog, OkNeedsANameAndTheNameHasAtMost24Characters) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  bool blankDisables = false, typingEnables = false;
  int longest = 0;
  rename(host, "   ", [&](const Parts& p) {
    blankDisables = !p.ok->isEnabled();
    // Return does nothing while OK is disabled.
    QTest::keyClick(p.edit, Qt::Key_Return);
    QTest::keyClick(p.edit, Qt::Key_End);
    QTest::keyClicks(p.edit, "x");
    typingEnables = p.ok->isEnabled();
    p.edit->clear();
    QTest::keyClicks(p.edit, QString(25, 'a'));
    longest = p.edit->text().size();
    p.cancel->click();
  });
  EXPECT_TRUE(blankDisables);
  EXPECT_TRUE(typingEnables);
  EXPECT_EQ(longest, 24);
  EXPECT_EQ(host.plugin().programName(), "   ");
}

TEST(VstRenameDialog, AnEmptyNameOpensWithOkDisabled) {
  WindowHost host;
  ASSERT_TRUE(host.ok());
  bool okEnabled = true;
  rename(host, "", [&](const Parts& p) {
    okEnabled = p.ok->isEnabled();
    p.cancel->click();
  });
  EXPECT_FALSE(okEnabled);
}
