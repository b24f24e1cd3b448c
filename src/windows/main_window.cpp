#include "src/windows/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>

#include "shared/assets.hpp"

namespace {

QString asset_text(const std::optional<std::string>& text, const QString& fallback) {
    return text ? QString::fromStdString(*text) : fallback;
}

}  // namespace

MainWindow::MainWindow() {
    const QString name = asset_text(tamsadle::assets::get_software_name(), QStringLiteral("Tamsadle"));
    setWindowTitle(name);
    setObjectName(QStringLiteral("MainWindow"));
    if (auto icon = tamsadle::assets::get_software_logo_path()) {
        setWindowIcon(QIcon(QString::fromStdString(icon->string())));
    }
    resize(1100, 720);

    auto* welcome = new QLabel(tr("Welcome to %1").arg(name), this);
    welcome->setAlignment(Qt::AlignCenter);
    setCentralWidget(welcome);

    buildMenus();

    statusLabel_ = new QLabel(tr("Ready"), this);
    statusBar()->addWidget(statusLabel_);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence::Quit);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* about = help->addAction(tr("&About"), this, &MainWindow::showAbout);
    about->setObjectName(QStringLiteral("actionAbout"));
}

void MainWindow::showAbout() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("aboutDialog"));
    const QString software = asset_text(tamsadle::assets::get_software_name(), QString());
    const QString developer = asset_text(tamsadle::assets::get_developer_name(), QString());
    dialog.setWindowTitle(tr("About %1").arg(software.isEmpty() ? QStringLiteral("Tamsadle") : software));

    auto* layout = new QVBoxLayout(&dialog);
    auto add_logo = [&](const std::optional<std::filesystem::path>& path, const char* object_name) {
        if (!path) return;
        QPixmap pixmap(QString::fromStdString(path->string()));
        if (pixmap.isNull()) return;
        auto* label = new QLabel(&dialog);
        label->setObjectName(QString::fromLatin1(object_name));
        label->setPixmap(pixmap.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    };
    add_logo(tamsadle::assets::get_software_logo_path(), "softwareLogo");
    if (!software.isEmpty()) {
        auto* label = new QLabel(QStringLiteral("<h2>%1</h2>").arg(software.toHtmlEscaped()), &dialog);
        label->setObjectName(QStringLiteral("softwareName"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    auto* blurb = new QLabel(tr("Double-entry bookkeeping for small businesses."), &dialog);
    blurb->setAlignment(Qt::AlignCenter);
    layout->addWidget(blurb);
    add_logo(tamsadle::assets::get_developer_logo_path(), "developerLogo");
    if (!developer.isEmpty()) {
        auto* label = new QLabel(tr("Made by %1").arg(developer.toHtmlEscaped()), &dialog);
        label->setObjectName(QStringLiteral("developerName"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}
