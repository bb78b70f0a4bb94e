/*
 * Checks how the log of a model server that failed to start becomes a message for the user. A
 * table of log excerpts runs through startFailureCause() and startFailureText() with one shared
 * StartFailure, and two of its rows also go through startFailedOnPort(). A second test covers
 * homeAsTilde(), whose shortened path the first test expects inside its messages.
 */
#include "runtime/start_failure.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace hv {
namespace {

TEST(StartFailure, namesTheCausesAUserCanActOnWithTheHomeAsTilde)
{
    // The model path, port and home folder all matter to the expected texts: the path must come
    // back with a tilde, and 24680 must appear in the port message.
    const StartFailure start{u"/home/anna/.local/share/Halvetor/Models/q.gguf"_s,
                             24680,
                             u"/home/anna"_s};
    // The telling line is often surrounded by unrelated output, as in the port row, where
    // system_info lines stand before and after it. The last row has no known cause and expects an
    // empty string.
    const struct
    {
        const char *name;
        QString log;
        QString cause;
    } cases[] = {
        {"damaged file",
         u"system_info: n_threads = 4 | AVX = 1 | AVX2 = 1\n"
         "llama_model_load: error loading model: tensor 'token_embd.weight' data is not within "
         "the file bounds, model is corrupted or incomplete\n"
         "terminate called without an active exception"_s,
         u"Файл модели ~/.local/share/Halvetor/Models/q.gguf повреждён или скачан не полностью: "
         "удалите его и скачайте заново."_s},
        {"not a model file",
         u"gguf_init_from_file_impl: invalid magic characters: 'abcd', expected 'GGUF'"_s,
         u"Файл модели ~/.local/share/Halvetor/Models/q.gguf повреждён или скачан не полностью: "
         "удалите его и скачайте заново."_s},
        {"unknown architecture",
         u"llama_model_load: error loading model: error loading model architecture: unknown "
         "model architecture: 'qwen9'"_s,
         u"Движок не знает архитектуру этой модели («qwen9»): выберите в каталоге другую модель."_s},
        {"memory",
         u"ggml_backend_cpu_buffer_type_alloc_buffer: failed to allocate buffer of size "
         u"8589934592\n"
         "llama_model_load: error loading model: unable to allocate CPU buffer"_s,
         u"Модели не хватило памяти: закройте другие программы или выберите модель поменьше."_s},
        {"port",
         u"system_info: n_threads = 4\nmain: couldn't bind HTTP server socket, hostname: "
         "127.0.0.1, port: 24680\nsystem_info: AVX = 1"_s,
         u"Сервер модели не смог открыть порт 24680: его заняла другая программа. Повторите "
         "запрос."_s},
        {"nothing to act on", u"main: something unexpected\nexiting"_s, QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(startFailureCause(c.log, start), c.cause) << c.name;
        const QString text = startFailureText(c.log, u"tail"_s, start);
        // A known cause is followed by a blank line and the log's tail; without a cause the tail
        // stands alone.
        EXPECT_EQ(text, c.cause.isEmpty() ? u"tail"_s : c.cause + u"\n\ntail"_s) << c.name;
    }
    // These indexes depend on the table's order: row 4 is the port case and row 0 the damaged
    // file.
    EXPECT_TRUE(startFailedOnPort(cases[4].log));
    EXPECT_FALSE(startFailedOnPort(cases[0].log));
}

TEST(StartFailure, writesOnlyTheHomeFolderItselfAsTilde)
{
    // The home folder is given with a trailing slash, yet the bare folder must still match. A
    // sibling whose name merely begins with the same letters must not, and a home of "/" shortens
    // nothing.
    const QString home = u"/home/anna/"_s;
    EXPECT_EQ(homeAsTilde(u"/home/anna/m.gguf"_s, home), u"~/m.gguf"_s);
    EXPECT_EQ(homeAsTilde(u"/home/anna"_s, home), u"~"_s);
    EXPECT_EQ(homeAsTilde(u"/home/annabel/m.gguf"_s, home), u"/home/annabel/m.gguf"_s);
    EXPECT_EQ(homeAsTilde(u"/srv/m.gguf"_s, home), u"/srv/m.gguf"_s);
    EXPECT_EQ(homeAsTilde(u"/m.gguf"_s, u"/"_s), u"/m.gguf"_s);
}

} // namespace
} // namespace hv
