/*
 * Compares parsing through FastJSON with direct JsonCpp use on identical generated text of 4, 64
 * and 1024 entries. The text is built before timing starts, and throughput is reported in bytes so
 * that the sizes can be compared. Both loops include creating and destroying the parsed result.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <json/json.h>

#include "Base/FastJSON.hpp"

namespace
{
	/* A settings-like document of about the given number of entries. */
	std::string
	makeDocument (int entries)
	{
		std::string json{"{"};

		for ( int index = 0; index < entries; ++index )
		{
			if ( index > 0 )
			{
				json += ',';
			}

			// Index 2 gives the key "Core/Key2" with value 2.500000. The escaped quotes and the
			// brackets inside the name make a parser tell string content from structure.
			json += "\"Core/Key" + std::to_string(index) + "\":{\"value\":" + std::to_string(index * 1.25) +
				",\"name\":\"entry \\\"" + std::to_string(index) + "\\\" [x]\",\"list\":[1,2,3,[4,{\"deep\":true}]]}";
		}

		return json + "}";
	}

	/* Plain library parsing with the same reader settings, built per call like the helper does. */
	bool
	plainParse (const std::string & json, Json::Value & root)
	{
		// Filling the builder and creating the reader count in the measured time, which weighs
		// most on the 4-entry document.
		Json::CharReaderBuilder builder;
		builder["collectComments"] = false;
		builder["allowComments"] = false;
		builder["allowTrailingCommas"] = false;
		builder["strictRoot"] = true;
		builder["allowDroppedNullPlaceholders"] = false;
		builder["allowNumericKeys"] = false;
		builder["allowSingleQuotes"] = false;
		// The generated text nests five levels deep (root, entry, list, inner array, object), well
		// within this limit.
		builder["stackLimit"] = 16;
		builder["failIfExtra"] = true;
		// Keys carry their index, so none repeats and this check passes.
		builder["rejectDupKeys"] = true;
		builder["allowSpecialFloats"] = true;
		builder["skipBom"] = true;

		const std::unique_ptr< Json::CharReader > reader{builder.newCharReader()};
		std::string errors;

		return reader->parse(json.data(), json.data() + json.size(), &root, &errors);
	}
}

static void
BM_PlainJsonCpp (benchmark::State & state)
{
	const auto json = makeDocument(static_cast< int >(state.range(0)));

	for ( auto _ : state )
	{
		// A new root per iteration keeps one parse from reusing the values of the last.
		Json::Value root;
		benchmark::DoNotOptimize(plainParse(json, root));
	}

	state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * json.size()));
}
BENCHMARK(BM_PlainJsonCpp)->Arg(4)->Arg(64)->Arg(1024);

static void
BM_StrictFastJSON (benchmark::State & state)
{
	const auto json = makeDocument(static_cast< int >(state.range(0)));

	for ( auto _ : state )
	{
		// Passes the same 16 as the stackLimit in plainParse; change both together.
		benchmark::DoNotOptimize(Ovl::Base::FastJSON::getRootFromString(json, 16, true));
	}

	state.SetBytesProcessed(static_cast< int64_t >(state.iterations() * json.size()));
}
BENCHMARK(BM_StrictFastJSON)->Arg(4)->Arg(64)->Arg(1024);

BENCHMARK_MAIN();
