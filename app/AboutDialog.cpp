/*
 * Fills the designer form's two labels with text from ProductLinks and sends a click on a link in
 * either one through a single slot to the prompter.
 */
#include "app/AboutDialog.h"

#include "ui/ProductLinks.h"
#include "ui/Prompter.h"
#include "ui_AboutDialog.h"

#include <QUrl>

namespace {

const char VERSION[] = "1.1";

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui_AboutDialog)
{
    // Creates the widgets; until it has run, the pointers in m_ui must not be used.
    m_ui->setupUi(this);
    // The icons are the project's own drawings, so the credit names the project.
    m_ui->label->setText(tr("Icons by <a href=\"%1\">%2</a>")
                             .arg(ProductLinks::projectPage().toHtmlEscaped(), ProductLinks::projectName().toHtmlEscaped()));
    m_ui->TextLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_ui->label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(m_ui->ClosePushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->TextLabel, &QLabel::linkActivated, this, &AboutDialog::m_openLink);
    connect(m_ui->label, &QLabel::linkActivated, this, &AboutDialog::m_openLink);
    m_updateTextLabel();
}

// Frees only the struct of pointers: the widgets are children of the dialog and go with it.
AboutDialog::~AboutDialog() { delete m_ui; }

// One arg() call takes all four values and substitutes them in a single pass, so a "%20" inside an
// address is not mistaken for a placeholder.
void AboutDialog::m_updateTextLabel()
{
    // The project has no telephone; its line is left out.
    m_ui->TextLabel->setText(
        tr("<p><span style=\"font-weight:bold;\">Version: </span>%1</p></br></br><p><span style=\"font-weight:bold;\">"
           "Contact: </span><br><a href=\"%2\">%3</a><br>%4</p>")
            .arg(QLatin1String(VERSION), ProductLinks::projectPage().toHtmlEscaped(),
                 ProductLinks::projectName().toHtmlEscaped(), ProductLinks::contactMail().toHtmlEscaped()));
}

void AboutDialog::m_openLink(const QString& link) { Prompter::current().openLink(QUrl(link)); }
