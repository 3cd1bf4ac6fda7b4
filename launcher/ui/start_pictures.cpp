#include "ui/start_pictures.hpp"

#include <system_error>

#include "app/assets_embed.hpp"
#include "app/content.hpp"

namespace quillmar {

result<picture> loadPNG(const std::string& name) {
    const auto bytes = embeddedFile(name);
    if (!bytes) return fail("no embedded file " + name);
    return decodePNG(*bytes);
}

result<picture> loadNewsPNG(const std::string& name) { return loadPNG("assets/temp/" + name); }

picture mustLoadOptionalPNG(const std::string& name) {
    auto pic = loadPNG(name);
    return pic ? *pic : picture{};
}

namespace {

// Takes paths until none is left; every path is taken exactly once across the threads.
void decodeTakenPictures(pendingPictures::shared& work) {
    for (std::size_t i = work.next.fetch_add(1); i < work.paths.size(); i = work.next.fetch_add(1)) {
        work.decoded[i] = work.load(work.paths[i]);
    }
}

}  // namespace

pendingPictures startDecodingPictures(pictureLoader load, std::size_t threads) {
    pendingPictures pending;
    pending.work = std::make_shared<pendingPictures::shared>();
    auto& work = *pending.work;
    // The background first: it is the largest by far, so the threads finish closer together.
    work.paths.push_back("assets/bg.png");
    for (const newsItem& item : newsItems())
        work.paths.push_back("assets/temp/" + item.Image);
    work.paths.push_back("assets/icon.png");
    work.decoded.assign(work.paths.size(), picture{});
    work.load = std::move(load);
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            pending.workers.push_back(
                std::async(std::launch::async, [shared = pending.work] { decodeTakenPictures(*shared); }));
        } catch (const std::system_error&) {
            break;  // no thread to spare: collectPictures decodes what is left
        }
    }
    return pending;
}

startPictures collectPictures(pendingPictures& pending) {
    auto& work = *pending.work;
    decodeTakenPictures(work);
    // get() orders each worker's stores before the reads below, and passes on what a loader threw.
    for (std::future<void>& worker : pending.workers)
        worker.get();
    pending.workers.clear();
    startPictures out;
    out.background = work.decoded.front();
    out.news.assign(work.decoded.begin() + 1, work.decoded.end() - 1);
    out.icon = work.decoded.back();
    return out;
}

}  // namespace quillmar
