// Shows what the foundation knows at start-up: the effective language, the chosen
// model and the model catalog in both languages. Reads the user's settings and
// prints no secret.
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/model_catalog.h"

#include <QCoreApplication>

#include <iostream>

namespace {

// Prints a short report from the stored settings: language, selected model, whether chat is
// available, then the catalog twice. The labels at the top follow the language resolved from the
// settings, while printCatalog uses the language it is handed for heading, names, speed labels and
// taglines alike. Both catalog listings come from the same list, so they differ in language and
// not in content.
void printCatalog(const std::vector<talvo::TalvoModel>& catalog, talvo::ResolvedLanguage lang) {
    using talvo::tr;
    std::cout << tr(lang, "Models", "النماذج") << ":\n";
    for (const auto& model : catalog) {
        const bool arabic = lang == talvo::ResolvedLanguage::arabic;
        std::cout << "  " << (arabic ? model.arabicName : model.englishName) << " ["
                  << talvo::speedLabel(model.speed, lang) << "] " << (arabic ? model.taglineAr : model.taglineEn)
                  << (model.isCustom ? tr(lang, " (custom)", " (مخصص)") : "") << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    talvo::AppSettings settings;
    // The setting and its resolved language are separate values; the report shows the resolved one
    // by name and the raw setting in brackets.
    const auto lang = talvo::resolved(settings.language.peek());
    using talvo::tr;

    std::cout << "TalvoChat\n"
              << tr(lang, "Interface language: ", "لغة الواجهة: ")
              << (lang == talvo::ResolvedLanguage::arabic ? tr(lang, "Arabic", "العربية")
                                                          : tr(lang, "English", "الإنجليزية"))
              << " (" << talvo::rawValue(settings.language.peek()) << ")\n";
    const auto model = settings.selectedModel();
    std::cout << tr(lang, "Selected model: ", "النموذج المختار: ") << settings.modelName(model.id) << " ("
              << model.id << ")\n"
              << tr(lang, "Chat available: ", "المحادثة متاحة: ")
              << (settings.canChat() ? tr(lang, "yes", "نعم") : tr(lang, "no", "لا")) << "\n\n";

    // Built once from the discovered models held in the settings, then printed in English and
    // Arabic whatever the interface language is.
    const auto catalog = talvo::TalvoModel::catalog(settings.discoveredModels.peek());
    printCatalog(catalog, talvo::ResolvedLanguage::english);
    std::cout << "\n";
    printCatalog(catalog, talvo::ResolvedLanguage::arabic);
    return 0;
}
