// The device description file as the device search reads it: the reader
// made from the file (parsed, validated and bound) and the data types asked
// of it, for files of N data types. A parent's children are walked from
// sibling to sibling, so the time grows with N, not N * N.

#include "DVX_VorlixDeviceFileFactory.h"
#include "DVX_VorlixDeviceFileIntf.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A version 2 description with N data types of one GPX file each.
std::string Description(int dataTypes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<Device xmlns=\"http://www.vorlix.com/xmlschemas/VorlixDevice/v2\"><Model>"
                       "<PartNumber>006-B0123-00</PartNumber><SoftwareVersion>320</SoftwareVersion>"
                       "<Description>Roamer 300</Description></Model><Id>42</Id><MassStorageMode>";
    for (int k = 0; k < dataTypes; ++k) {
        text += "<DataType><Name>Type" + std::to_string(k) +
                "</Name><File><Specification><Identifier>http://www.topografix.com/GPX/1/1</Identifier>"
                "</Specification><Location><Path>/GPX</Path><FileExtension>gpx</FileExtension></Location>"
                "<TransferDirection>InputOutput</TransferDirection></File></DataType>";
    }
    return text + "<UpdateFile><PartNumber>006-B0123-00</PartNumber><Version><Major>3</Major><Minor>20</Minor>"
                  "</Version></UpdateFile></MassStorageMode></Device>\n";
}

void BM_DescriptionRead(benchmark::State& state)
{
    win::SetResourceModule(nullptr);
    std::string pattern = (fs::temp_directory_path() / "description-bench-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const fs::path file = folder / "VorlixDevice.xml";
    std::ofstream(file) << Description(static_cast<int>(state.range(0)));
    const std::wstring path = win::WidePath(file);
    const dvx::SupportedFormats_t formats = {{L"GPSData", {L"http://www.topografix.com/GPX/1/1"}}};
    for (auto _ : state) {
        dvx::VorlixDeviceFileFactory_t factory;
        const glo::AutoPtr_t<dvx::VorlixDeviceFileIntf_t> description = factory.Create(path);
        benchmark::DoNotOptimize(description->GetDataTypes(formats).size());
    }
    state.SetComplexityN(state.range(0));
    fs::remove_all(folder);
}

BENCHMARK(BM_DescriptionRead)->RangeMultiplier(2)->Range(2000, 16000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
