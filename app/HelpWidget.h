#pragma once
// The Help tab: the user guide with its contents and index. (Frame only until it is filled in.)

#include <QWidget>

class HelpWidget : public QWidget {
    Q_OBJECT
public:
    explicit HelpWidget(QWidget* parent = nullptr);
    ~HelpWidget() override;
};
