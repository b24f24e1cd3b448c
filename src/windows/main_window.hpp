// The program's main window.
#pragma once

#include <QMainWindow>

class QLabel;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow();

public slots:
    void showAbout();

private:
    void buildMenus();
    QLabel* statusLabel_ = nullptr;
};
