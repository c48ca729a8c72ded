#pragma once
// CreateStore: the one holder of the create tab and the AI-employee screens: the account's
// designs, brand kits, generated images and employees. Main thread only; nothing is kept
// on disk.
//
// Every failure lands as its text (the client's user message in the stored language, or the
// error's own description, a cancellation included) in the error field of its area. The
// busy flags count the operations that run, so the first of two overlapping ones to end
// does not clear the flag while the other still runs. A change of the session token
// (sign-out, another account) puts every field back to its first value, and answers asked
// for under the previous session are dropped when they arrive.
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/model/design_records.h"
#include "TalvoChat/model/employee_records.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"

namespace talvo {

class AccountStore;
class TalvoAppAPI;

class CreateStore final : public platform::Observable {
public:
    template <class T> using Field = platform::Field<T>;
    template <class T> using Task = platform::Task<T>;
    using Always = platform::NotifyPolicy;

    // One image made in this run of the app.
    struct GeneratedImage {
        std::string id;  // new for each image
        std::string url;
        std::string prompt;  // as typed
        std::string quality;
        std::string size;
        std::chrono::system_clock::time_point createdAt;
        bool operator==(const GeneratedImage&) const = default;
    };

    // On the shared service client.
    explicit CreateStore(AccountStore& account);
    CreateStore(AccountStore& account, TalvoAppAPI& api);
    ~CreateStore();

    AccountStore& account;

    // Designs, brand kits and images. Lists and records notify on every assignment.
    Field<std::vector<DesignSummary>> designs{{}, Always::always};
    Field<bool> designsLoading{false};
    Field<std::optional<std::string>> designsError;
    Field<bool> generatingDesign{false};
    Field<std::optional<std::string>> designError;
    Field<bool> studioLocked{false};
    Field<std::vector<BrandKit>> brandKits{{}, Always::always};
    Field<std::optional<ImageStatusEnvelope>> imageStatus{std::nullopt, Always::always};
    Field<bool> generatingImage{false};
    Field<std::vector<GeneratedImage>> generatedImages{{}, Always::always};
    Field<std::optional<std::string>> imageError;
    Field<std::optional<std::int64_t>> lastImageCredits;

    // AI employees.
    Field<std::vector<Employee>> employees{{}, Always::always};
    Field<bool> employeesLoading{false};
    Field<std::optional<std::string>> employeesError;
    Field<std::int64_t> maxEmployees{defaultMaxEmployees};
    Field<std::map<std::string, EmployeeDetailEnvelope>> employeeDetails{{}, Always::always};
    Field<bool> employeeBusy{false};

    static constexpr std::int64_t defaultMaxEmployees = 5;
    static constexpr std::int64_t designListLimit = 60;

    Task<void> loadDesigns();
    // The created design, or nothing (a blank prompt sends nothing).
    Task<std::optional<DesignSummary>> generateDesign(std::string prompt, std::int64_t width, std::int64_t height,
                                                      std::string model, std::string engine,
                                                      std::optional<std::string> brandKitID);
    Task<void> deleteDesign(DesignSummary design);
    Task<void> loadBrandKits();
    Task<bool> createBrandKit(std::string name, std::map<std::string, std::string> tokens);
    Task<void> deleteBrandKit(BrandKit kit);
    Task<void> loadImageStatus();
    Task<void> generateImage(std::string prompt, std::string quality, std::string size);

    Task<void> loadEmployees();
    Task<void> loadEmployee(Employee employee);
    Task<bool> createEmployee(std::string name, std::string role, std::string persona, std::string modelID,
                              std::string timezone, std::string briefTime);
    Task<bool> updateEmployee(Employee employee, JSONValue::Object fields);
    Task<void> deleteEmployee(Employee employee);
    Task<void> chatWithEmployee(Employee employee, std::string content);
    Task<void> runBrief(Employee employee);


private:
    // Which session an operation started under; its answer is applied only while the
    // same session is current and the store still exists.
    struct Ticket {
        std::weak_ptr<bool> alive;
        std::uint64_t session = 0;
    };
    Ticket ticket() const { return {alive_, session_}; }
    static bool live(const Ticket& t, const CreateStore* self) {
        return !t.alive.expired() && t.session == self->session_;
    }

    // A busy flag held up by a count of the operations that run.
    class Busy {
    public:
        explicit Busy(Field<bool>& flag) : flag_(flag) {}
        void begin() {
            ++count_;
            flag_ = true;
        }
        void end() {
            if (count_ > 0 && --count_ == 0) flag_ = false;
        }
        void reset() {
            count_ = 0;
            flag_ = false;
        }

    private:
        Field<bool>& flag_;
        int count_ = 0;
    };

    void resetAll();

    TalvoAppAPI& api_;
    Busy designsLoadingCount_{designsLoading};
    Busy generatingDesignCount_{generatingDesign};
    Busy generatingImageCount_{generatingImage};
    Busy employeesLoadingCount_{employeesLoading};
    Busy employeeBusyCount_{employeeBusy};
    std::uint64_t session_ = 0;
    platform::ObservationToken accountObservation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvo
