#pragma once
// Standard dialogs that answer at once, installed while the object lives.

#include <QString>
#include <QStringList>
#include <functional>

#include "app/panel/DialogProvider.h"

// Answers the standard dialogs as a user would, and notes what they were asked.
class AnsweringDialogs : public DialogProvider {
public:
  AnsweringDialogs() { install(this); }
  ~AnsweringDialogs() override { install(nullptr); }
  QString getOpenFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override {
    return _answer(caption, folder, filter);
  }
  QString getSaveFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override {
    return _answer(caption, folder, filter);
  }
  QString getExistingDirectory(QWidget*, const QString& caption, const QString& folder) override {
    return _answer(caption, folder, QString());
  }
  QString getText(QWidget*, const QString& title, bool* accepted) override {
    *accepted = !answer.isEmpty();
    return _answer(title, QString(), QString());
  }
  QString answer;
  QStringList asked;  // caption|folder|filter
  std::function<void()> whileOpen;

private:
  QString _answer(const QString& caption, const QString& folder, const QString& filter) {
    asked.append(caption + "|" + folder + "|" + filter);
    if (whileOpen)
      whileOpen();
    return answer;
  }
};
