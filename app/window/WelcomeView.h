#pragma once

// The detail column when no application is selected: what Meridel does, the system zone,
// "添加第一个应用" and the steps to begin with; its texts wrap and it scrolls where the window
// is small.

#include <QScrollArea>

class QLabel;
class QPushButton;

namespace meridel::ui {

class ModelAdapter;

class WelcomeView : public QScrollArea {
    Q_OBJECT
public:
    explicit WelcomeView(ModelAdapter& adapter, QWidget* parent = nullptr);

    void refresh();
    QLabel* sentenceLabel() const { return sentence_; }
    QPushButton* addButton() const { return add_; }

signals:
    void addRequested();

private:
    ModelAdapter& adapter_;
    QLabel* sentence_;
    QPushButton* add_;
};

} // namespace meridel::ui
