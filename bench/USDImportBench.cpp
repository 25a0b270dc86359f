/* The USD import without GPU: a mesh of 1M triangles (a grid of 708 × 708 points) as a USDC crate from the tests'
 * writer and as USDA text, each read, composed and analysed by our reader, against the tinyusdz wasm reader on the
 * same bytes under Node (a child process of the same run: its module is made once, then it times its own reads and
 * answers the median, which the case reports as its time). Goal: ours at least 2 times faster on both encodings.
 * Also our USDA reading alone against a std::from_chars pass over the same numbers (goal: within 3 times).
 * Every case runs 3 repetitions in random interleaving unless the command line says otherwise. */

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MedianRatios.hpp"
#include "Scenes/Loaders/USDParser.hpp"
#include "Support/ExternalTool.hpp"
#include "Tracer.hpp"

namespace
{
	namespace USD = Ovl::Scenes::Loaders::USD;
	namespace Reader = Ovl::Scenes::Loaders::USD::Reader;

	constexpr int Side{708};

	/** @brief The crate and the text, in a temporary directory removed at exit. */
	struct Corpus
	{
		std::filesystem::path directory;
		std::string crate;
		std::string text;

		~Corpus ()
		{
			std::error_code ignored;
			std::filesystem::remove_all(directory, ignored);
		}
	};

	/** @brief The grid's arrays written as JSON values or USDA values (the same numbers). */
	void
	writeArrays (std::ostream & out, bool json)
	{
		const auto open = json ? "[" : "(";
		const auto close = json ? "]" : ")";
		const auto separator = json ? R"(, {"name": ")" : "\n        ";

		out << (json ? R"({"name": "faceVertexCounts", "type": "int[]", "value": [)" : "int[] faceVertexCounts = [");

		for ( int index = 0; index < 2 * (Side - 1) * (Side - 1); ++index )
		{
			out << (index > 0 ? ", 3" : "3");
		}

		out << (json ? "]}" : "]") << separator << (json ? R"(faceVertexIndices", "type": "int[]", "value": [)" : "int[] faceVertexIndices = [");
		bool first = true;

		for ( int row = 0; row + 1 < Side; ++row )
		{
			for ( int column = 0; column + 1 < Side; ++column )
			{
				const int a = row * Side + column;
				const int b = a + 1;
				const int c = a + Side;
				const int d = c + 1;
				out << (first ? "" : ", ") << a << ", " << b << ", " << d << ", " << a << ", " << d << ", " << c;
				first = false;
			}
		}

		out << (json ? "]}" : "]") << separator << (json ? R"(points", "type": "point3f[]", "value": [)" : "point3f[] points = [");

		for ( int row = 0; row < Side; ++row )
		{
			for ( int column = 0; column < Side; ++column )
			{
				out << (row + column > 0 ? ", " : "") << open << column * 0.01 << ", " << row * 0.01 << ", " << ((row * 7 + column * 13) % 100) * 0.001 << close;
			}
		}

		out << (json ? "]}" : "]");
	}

	const Corpus &
	corpus ()
	{
		static const auto data = [] {
			Corpus result;
			result.directory = std::filesystem::temp_directory_path() / ("ovalis-usd-import-bench-" + std::to_string(::getpid()));
			std::filesystem::create_directories(result.directory);

			std::ostringstream text;
			text << "#usda 1.0\n(\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n\ndef Xform \"World\"\n{\n    def Mesh \"Grid\"\n    {\n        ";
			writeArrays(text, false);
			text << "\n    }\n}\n";
			result.text = text.str();
			std::ofstream{result.directory / "grid.usda", std::ios::binary} << result.text;

			std::ofstream json{result.directory / "grid.json"};
			json << R"({"metadata": {"upAxis": "Z", "metersPerUnit": 1}, "prims": [{"name": "World", "typeName": "Xform", "children": [{"name": "Grid", "typeName": "Mesh", "attributes": [)";
			writeArrays(json, true);
			json << "]}]}]}\n";
			json.close();

			if ( Ovl::Tests::runTool({Ovl::Tests::PythonInterpreter, OVALIS_USDC_WRITER_SCRIPT, (result.directory / "grid.json").string(), (result.directory / "grid.usdc").string()}) != 0 )
			{
				std::fprintf(stderr, "the crate writer failed\n");
			}

			std::ifstream crate{result.directory / "grid.usdc", std::ios::binary};
			std::ostringstream bytes;
			bytes << crate.rdbuf();
			result.crate = bytes.str();

			return result;
		}();

		return data;
	}

	/** @brief Read, composed and analysed: what the loader does before it makes resources. */
	bool
	importOnce (const std::string & bytes, const char * name)
	{
		Reader::LoadOptions options;
		USD::setLoadOptions(options, bytes.size());
		Reader::Layer layer;
		std::string warnings;
		std::string errors;

		if ( !Reader::loadLayerFromMemory({reinterpret_cast< const std::byte * >(bytes.data()), bytes.size()}, name, options, layer, warnings, errors) )
		{
			return false;
		}

		const Reader::AssetResolver resolver;
		Reader::Stage stage;
		USD::StageMetrics metrics;

		if ( !USD::composeStage(resolver, layer, true, name, stage, metrics) )
		{
			return false;
		}

		const auto asset = USD::analyse(stage, resolver, {}, name, metrics, "usd:bench/", name);

		return asset && asset->renderScene->meshes.size() == 1 && asset->renderScene->meshes[0].triangulatedFaceVertexIndices.size() == size_t{6} * (Side - 1) * (Side - 1);
	}

	void
	Ours (benchmark::State & state, bool crate)
	{
		const auto & data = corpus();
		const auto & bytes = crate ? data.crate : data.text;
		bool imported = true;

		Ovl::Tracer::getInstance().disableTracer(true);

		for ( auto _ : state )
		{
			imported = importOnce(bytes, crate ? "grid.usdc" : "grid.usda") && imported;
		}

		Ovl::Tracer::getInstance().disableTracer(false);

		if ( !imported )
		{
			state.SkipWithError("the file did not import");
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * bytes.size()));
	}

	/** @brief The wasm's own median over three reads in one Node process, reported as the iteration's time. */
	void
	TinyUSDZ (benchmark::State & state, bool crate)
	{
		const auto & data = corpus();
		const auto file = data.directory / (crate ? "grid.usdc" : "grid.usda");
		const auto output = data.directory / "tinyusdz.txt";

		for ( auto _ : state )
		{
			if ( Ovl::Tests::runTool({"node", std::string{OVALIS_USD_TOOLS_DIR} + "/bench-read.mjs", file.string(), "3"}, output) != 0 )
			{
				state.SkipWithError("the tinyusdz wasm did not read the file");

				return;
			}

			double milliseconds = 0.0;
			std::ifstream{output} >> milliseconds;
			state.SetIterationTime(milliseconds / 1000.0);
		}
	}

	void
	ReadUSDA (benchmark::State & state)
	{
		const auto & text = corpus().text;

		for ( auto _ : state )
		{
			Reader::Layer layer;
			std::string warnings;
			std::string errors;
			Reader::MemoryBudget budget{uint64_t{2} << 30};
			benchmark::DoNotOptimize(Reader::readUSDA(text, "grid.usda", budget, layer, warnings, errors));
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * text.size()));
	}

	/** @brief Every number of the text through std::from_chars, into one vector: the least a text reader does. */
	void
	FromChars (benchmark::State & state)
	{
		const auto & text = corpus().text;

		for ( auto _ : state )
		{
			std::vector< double > numbers;
			numbers.reserve(text.size() / 4);
			const char * cursor = text.data();
			const char * end = cursor + text.size();

			while ( cursor < end )
			{
				if ( (*cursor >= '0' && *cursor <= '9') || *cursor == '-' )
				{
					double value = 0.0;
					const auto result = std::from_chars(cursor, end, value);
					numbers.push_back(value);
					cursor = result.ptr == cursor ? cursor + 1 : result.ptr;
				}
				else
				{
					++cursor;
				}
			}

			benchmark::DoNotOptimize(numbers.data());
		}

		state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * text.size()));
	}
}

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	benchmark::RegisterBenchmark("Ours/USDC", Ours, true)->Unit(benchmark::kMillisecond)->MinTime(0.5)->ReportAggregatesOnly(true);
	benchmark::RegisterBenchmark("Ours/USDA", Ours, false)->Unit(benchmark::kMillisecond)->MinTime(0.5)->ReportAggregatesOnly(true);
	benchmark::RegisterBenchmark("TinyUSDZ/USDC", TinyUSDZ, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true);
	benchmark::RegisterBenchmark("TinyUSDZ/USDA", TinyUSDZ, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true);
	benchmark::RegisterBenchmark("ReadUSDA", ReadUSDA)->Unit(benchmark::kMillisecond)->MinTime(0.5)->ReportAggregatesOnly(true);
	benchmark::RegisterBenchmark("FromChars", FromChars)->Unit(benchmark::kMillisecond)->MinTime(0.5)->ReportAggregatesOnly(true);

	MedianRatioReporter reporter{{{"Ours/USDC", "TinyUSDZ/USDC", 0.5}, {"Ours/USDA", "TinyUSDZ/USDA", 0.5}, {"ReadUSDA", "FromChars", 3.0}}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
