#pragma once
// TalvoAPI: the client of the model service's OpenAI-style interface. It lists the
// models ("/models") and streams chat completions ("/chat/completions") as text
// pieces. Requests carry the API key, or the device signature when this device is
// linked (the key header is then removed).
#include "TalvoChat/chat/chat_configuration.h"
#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/model/record_fields.h"
#include "platform/async/task.h"
#include "platform/net/http.h"

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

// One entry of the service's models list; every key optional.
struct RemoteTalvoModel {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> latin;
    std::optional<std::string> description;
    std::optional<bool> appReady;  // decoded, unused

    static constexpr std::string_view recordName = "RemoteTalvoModel";
    template <class = void>
    static constexpr auto fields() {
        using namespace recordfields;
        return std::make_tuple(field("id", &RemoteTalvoModel::id), field("name", &RemoteTalvoModel::name),
                               field("latin", &RemoteTalvoModel::latin),
                               field("description", &RemoteTalvoModel::description),
                               field("app_ready", &RemoteTalvoModel::appReady));
    }
};

// Colours for models the catalog does not know.
inline constexpr std::array<std::string_view, 8> customModelPalette = {
    "#7CD4FF", "#A78BFA", "#5EEAD4", "#FB7185", "#FACC15", "#F97316", "#34D399", "#60A5FA"};

// A text holds Arabic script (the Arabic blocks and presentation forms).
bool containsArabicScript(std::string_view text);

// The asynchronous stream of a chat answer: non-empty text pieces, then a normal end
// or one error. The producer waits while a megabyte of pieces waits for the consumer (and
// the transfer beneath it pauses); cancelling or destroying the stream cancels the
// producer and its transfer.
class ChatStream {
public:
    struct State;

    explicit ChatStream(std::shared_ptr<State> state);
    ~ChatStream();
    ChatStream(ChatStream&&) noexcept;
    ChatStream& operator=(ChatStream&&) noexcept;

    // The next piece, or nothing at the normal end; throws the error the stream ended with.
    platform::Task<std::optional<std::string>> next();
    void cancel();

private:
    std::shared_ptr<State> state_;
};

struct ConnectionTestResult {
    bool ok = false;
    std::int64_t modelCount = 0;
    std::int64_t elapsedMilliseconds = 0;
    std::string failure;  // the text to show when !ok
};

class TalvoAPI {
public:
    // The longest answer a chat stream brings: past it the stream ends with
    // TalvoAPIError::tooLarge, instead of growing the reply without end.
    static constexpr std::size_t maxAnswerBytes = 16u << 20;

    // Adds the device signature to a finished request (or leaves it alone when the
    // device is not linked); throws to refuse it.
    using Signer = std::function<void(platform::HttpRequest&)>;

    // The shared DeviceAuth signs. A refused signature is the request's error only: the
    // link ends when the user unlinks, never on a 401 (a proxy, a skewed clock).
    TalvoAPI();
    TalvoAPI(Signer signer, platform::HttpClientOptions options = {});
    ~TalvoAPI();

    // The merged catalog (built-ins included) with the service's models in it.
    platform::Task<std::vector<TalvoModel>> models(ChatConfiguration configuration);
    // Returns at once; the request runs in the stream's producer task.
    ChatStream streamChat(std::vector<ChatMessage> messages, ChatConfiguration configuration);
    // Never throws a failure (only a cancellation): the count and time, or a text.
    platform::Task<ConnectionTestResult> testConnection(ChatConfiguration configuration, bool english);

    // The address rule: the normalised base followed by path, or nothing.
    static std::optional<std::string> endpointURL(std::string_view base, std::string_view path);
    // The JSON body of a chat request; throws the serialiser's error.
    static std::string makeChatBody(const std::vector<ChatMessage>& messages, const ChatConfiguration& configuration);
    static std::optional<TalvoModel> catalogModel(const RemoteTalvoModel& remote);
    // Decodes a models answer; a present value of the wrong type throws.
    static std::vector<RemoteTalvoModel> decodeModels(std::string_view body);

    // Readiness, address, credentials and headers of a request; throws TalvoAPIError.
    static platform::HttpRequest prepareRequest(const ChatConfiguration& configuration, bool chat);

private:
    static platform::Task<std::vector<TalvoModel>> fetchModels(std::shared_ptr<platform::HttpClient> client,
                                                              Signer signer, ChatConfiguration configuration);
    static platform::Task<void> runChatRequest(std::shared_ptr<ChatStream::State> state,
                                               std::shared_ptr<platform::HttpClient> client, Signer signer,
                                               std::vector<ChatMessage> messages, ChatConfiguration configuration);

    Signer signer_;
    std::shared_ptr<platform::HttpClient> client_;
};

}  // namespace talvo
