#pragma once

// A window whose open dialog answers from a queue and whose error box only records, so that no
// test faces a modal window.

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/LogPane.h"
#include "app/OpenDialog.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace morvelin::test {

class AnsweredWindow : public ::testing::Test {
protected:
    void SetUp() override {
        OpenDialog::setChooser([this](QWidget*, const QString& initial) -> std::optional<QString> {
            initials.push_back(initial);
            if (answers.empty()) {
                return std::nullopt;
            }
            const std::optional<QString> answer = answers.front();
            answers.pop_front();
            return answer;
        });
        setErrorSink([this](const QString& caption, const QString& message) {
            errors.push_back(caption + " | " + message);
        });
        form = std::make_unique<TForm1>();
    }
    void TearDown() override {
        form.reset();
        OpenDialog::setChooser(nullptr);
        setErrorSink(nullptr);
    }

    QStringList log() const { return form->Memo1->lines(); }

    std::unique_ptr<TForm1> form;
    // What the open dialog answers, in turn; nothing (a cancel) once they run out.
    std::deque<std::optional<QString>> answers;
    // The paths the open dialog was opened at.
    QStringList initials;
    // "CAPTION | MESSAGE" of each error box.
    QStringList errors;
};

} // namespace morvelin::test
