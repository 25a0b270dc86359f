/*
 * glTF import without a GPU, against the importers of other projects on the same files, in the same run:
 *  - Import/<file>: reading the file, parsing it and analysing it (every mesh read into its shape, skins, clips and
 *    the scene's nodes) against assimp's glTF2 importer (Assimp::Importer::ReadFile, no post-processing), on
 *    assimp-testmodels' 2CylinderEngine.glb, a GLB of a million triangles written by `assimp export` from a PLY grid this
 *    program makes, and (ours alone) that GLB's `gltfpack -c` form (meshopt-compressed, quantised): assimp 5.2 reads no
 *    EXT_meshopt_compression.
 *  - Parse/heavy.gltf: GLTF::parse against tinygltf's LoadASCIIFromString on a generated JSON-heavy document (thousands
 *    of nodes, meshes, accessors and buffer views over one small external buffer), both reading that buffer.
 *  - MeshoptDecode: the decoding of every compressed buffer view of the gltfpack form, in decoded bytes per second on
 *    one core.
 * The inputs are made in a temporary directory at start and removed at exit; a missing tool or sample stops the program
 * with a message before anything runs. Every case runs 5 repetitions, those of all cases in random interleaving unless
 * the command line says otherwise. At the end, the ratios of the median real times, ours over the peer's, beside their
 * goals: a third of assimp's time on the same file (three times as fast), half of tinygltf's on the same document. Our
 * import of the compressed form against assimp's of the uncompressed GLB is printed on its own line, for reference: it
 * is not the same work (ours decodes the compressed views first, assimp reads plain arrays), so it is no goal's figure.
 */

#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/IO.hpp"
#include "MedianRatios.hpp"
#include "Scenes/Loaders/GLTFParser.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/ScratchDirectory.hpp"
#include "Tracer.hpp"

namespace
{
	namespace GLTF = Ovl::Scenes::Loaders::GLTF;

	/* The generated grid: 1000 × 500 quads, two triangles each. */
	constexpr uint32_t GridColumns{1000};
	constexpr uint32_t GridRows{500};
	constexpr uint64_t GridTriangles{uint64_t{2} * GridColumns * GridRows};

	/* The JSON-heavy document: meshes of one triangle each, several nodes per mesh. */
	constexpr uint32_t HeavyMeshes{2000};
	constexpr uint32_t HeavyNodesPerMesh{4};


	struct Inputs
	{
		Ovl::Tests::ScratchDirectory scratch;
		std::filesystem::path engine;
		std::filesystem::path grid;
		std::filesystem::path packedGrid;
		std::filesystem::path heavy;
		std::vector< std::byte > heavyBytes;
		std::string heavyText;
		std::optional< GLTF::Asset > packedAsset;
		uint64_t packedDecodedBytes{0};
	};

	Inputs &
	inputs ()
	{
		static Inputs instance;

		return instance;
	}

	template< typename value_t >
	void
	put (std::ofstream & stream, value_t value)
	{
		stream.write(reinterpret_cast< const char * >(&value), sizeof(value));
	}

	/* A binary PLY of a rolling grid: positions, normals and texture coordinates, triangles as index lists. */
	bool
	writeGridPLY (const std::filesystem::path & path)
	{
		std::ofstream stream{path, std::ios::binary};
		const uint64_t vertices = uint64_t{GridColumns + 1} * (GridRows + 1);

		stream << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices <<
			"\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\nproperty float ny\nproperty float nz"
			"\nproperty float s\nproperty float t\nelement face " << GridTriangles << "\nproperty list uchar uint vertex_indices\nend_header\n";

		for ( uint32_t row = 0; row <= GridRows; ++row )
		{
			for ( uint32_t column = 0; column <= GridColumns; ++column )
			{
				const auto x = static_cast< float >(column) * 0.01F;
				const auto z = static_cast< float >(row) * 0.01F;
				/* y = 0.1 sin(5x) cos(5z), its normal from the two slopes. */
				const auto dx = 0.5F * std::cos(5.0F * x) * std::cos(5.0F * z);
				const auto dz = -0.5F * std::sin(5.0F * x) * std::sin(5.0F * z);
				const auto length = std::sqrt(dx * dx + 1.0F + dz * dz);

				for ( const float value : {x, 0.1F * std::sin(5.0F * x) * std::cos(5.0F * z), z, -dx / length, 1.0F / length, -dz / length,
					static_cast< float >(column) / GridColumns, static_cast< float >(row) / GridRows} )
				{
					put(stream, value);
				}
			}
		}

		for ( uint32_t row = 0; row < GridRows; ++row )
		{
			for ( uint32_t column = 0; column < GridColumns; ++column )
			{
				const uint32_t a = row * (GridColumns + 1) + column;
				const uint32_t c = a + GridColumns + 1;

				for ( const std::array< uint32_t, 3 > triangle : {std::array< uint32_t, 3 >{a, c, a + 1}, std::array< uint32_t, 3 >{a + 1, c, c + 1}} )
				{
					put(stream, uint8_t{3});

					for ( const auto index : triangle )
					{
						put(stream, index);
					}
				}
			}
		}

		return static_cast< bool >(stream.flush());
	}

	/*
	 * A document of many small objects: per mesh one triangle (positions with bounds, normals, texture coordinates and
	 * 16-bit indices, each in its own buffer view), a material, and nodes with names and transforms, every fourth one a
	 * matrix, in chains under the scene's roots. The buffer is written beside it.
	 */
	bool
	writeHeavyDocument (const Ovl::Tests::ScratchDirectory & scratch, std::string & json)
	{
		constexpr uint32_t MeshBytes{104};
		std::string binary;

		for ( uint32_t mesh = 0; mesh < HeavyMeshes; ++mesh )
		{
			const auto offset = static_cast< float >(mesh);
			std::vector< float > floats{offset, 0, 0, offset + 1, 0, 0, offset, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
			binary.append(reinterpret_cast< const char * >(floats.data()), floats.size() * sizeof(float));

			for ( const uint16_t index : {uint16_t{0}, uint16_t{1}, uint16_t{2}, uint16_t{0}} )
			{
				binary.append(reinterpret_cast< const char * >(&index), sizeof(index));
			}
		}

		scratch.write("heavy.bin", binary);

		const auto number = [] (uint64_t value) { return std::to_string(value); };
		json = R"({"asset":{"version":"2.0","generator":"GLTFImportBench"},"scene":0,"buffers":[{"uri":"heavy.bin","byteLength":)" + number(binary.size()) + "}],\"bufferViews\":[";

		for ( uint32_t mesh = 0; mesh < HeavyMeshes; ++mesh )
		{
			const uint64_t base = uint64_t{mesh} * MeshBytes;
			const std::array< std::pair< uint64_t, uint64_t >, 4 > views{{{base, 36}, {base + 36, 36}, {base + 72, 24}, {base + 96, 6}}};

			for ( size_t view = 0; view < views.size(); ++view )
			{
				json += (mesh == 0 && view == 0 ? "" : ",");
				json += R"({"buffer":0,"byteOffset":)" + number(views[view].first) + ",\"byteLength\":" + number(views[view].second) + ",\"target\":" + (view == 3 ? "34963" : "34962") + "}";
			}
		}

		json += "],\"accessors\":[";

		for ( uint32_t mesh = 0; mesh < HeavyMeshes; ++mesh )
		{
			const auto view = uint64_t{mesh} * 4;

			json += (mesh == 0 ? "" : ",");
			json += R"({"bufferView":)" + number(view) + R"(,"componentType":5126,"count":3,"type":"VEC3","min":[)" + number(mesh) + ",0,0],\"max\":[" + number(mesh + 1) + ",1,0]}";
			json += R"(,{"bufferView":)" + number(view + 1) + R"(,"componentType":5126,"count":3,"type":"VEC3"})";
			json += R"(,{"bufferView":)" + number(view + 2) + R"(,"componentType":5126,"count":3,"type":"VEC2"})";
			json += R"(,{"bufferView":)" + number(view + 3) + R"(,"componentType":5123,"count":3,"type":"SCALAR"})";
		}

		json += "],\"materials\":[";

		for ( uint32_t mesh = 0; mesh < HeavyMeshes; ++mesh )
		{
			json += (mesh == 0 ? "" : ",");
			json += R"({"name":"Material )" + number(mesh) + R"(","pbrMetallicRoughness":{"baseColorFactor":[0.8,0.5,0.25,1.0],"metallicFactor":0.125,"roughnessFactor":0.75},"doubleSided":true})";
		}

		json += "],\"meshes\":[";

		for ( uint32_t mesh = 0; mesh < HeavyMeshes; ++mesh )
		{
			const auto accessor = uint64_t{mesh} * 4;

			json += (mesh == 0 ? "" : ",");
			json += R"({"name":"Mesh )" + number(mesh) + R"(","primitives":[{"attributes":{"POSITION":)" + number(accessor) + ",\"NORMAL\":" + number(accessor + 1) +
				",\"TEXCOORD_0\":" + number(accessor + 2) + "},\"indices\":" + number(accessor + 3) + ",\"material\":" + number(mesh) + ",\"mode\":4}]}";
		}

		json += "],\"nodes\":[";
		const uint32_t nodes = HeavyMeshes * HeavyNodesPerMesh;

		for ( uint32_t node = 0; node < nodes; ++node )
		{
			json += (node == 0 ? "" : ",");
			json += R"({"name":"Node )" + number(node) + "\"";

			if ( node % 4 == 3 )
			{
				json += R"(,"matrix":[1,0,0,0,0,0.8660254037844387,0.5,0,0,-0.5,0.8660254037844387,0,1.5,-2.25,3.125,1])";
			}
			else
			{
				json += R"(,"translation":[0.5,-1.25,)" + number(node % 97) + R"(],"rotation":[0,0.3826834323650898,0,0.9238795325112867],"scale":[1,2,1])";
			}

			if ( node % HeavyNodesPerMesh == 0 )
			{
				json += ",\"children\":[" + number(node + 1) + "]";
			}
			else if ( node % HeavyNodesPerMesh == 1 )
			{
				json += ",\"children\":[" + number(node + 1) + "," + number(node + 2) + "]";
			}

			json += ",\"mesh\":" + number(node / HeavyNodesPerMesh) + "}";
		}

		json += "],\"scenes\":[{\"name\":\"Scene\",\"nodes\":[";

		for ( uint32_t root = 0; root < nodes; root += HeavyNodesPerMesh )
		{
			json += (root == 0 ? "" : ",") + number(root);
		}

		json += "]}]}";
		scratch.write("heavy.gltf", json);

		return true;
	}

	/* Ours, as the loader does it: the file read whole, parsed, analysed. */
	std::optional< GLTF::Asset >
	importWithOvalis (const std::filesystem::path & path)
	{
		GLTF::UninitializedBytes bytes;

		if ( !GLTF::readModelFile(path, bytes) )
		{
			return std::nullopt;
		}

		auto asset = GLTF::parse(std::move(bytes), path.parent_path(), path.extension() == ".glb", path.string());

		if ( !asset || !GLTF::analyse(*asset, "glTF:bench/", Ovl::Scenes::Loaders::LoaderOptions{}, path.string()) || GLTF::buffersFailed(*asset) )
		{
			return std::nullopt;
		}

		return asset;
	}

	uint64_t
	trianglesOf (const GLTF::Asset & asset)
	{
		uint64_t triangles = 0;

		for ( const auto & mesh : asset.meshes )
		{
			triangles += mesh.shape != nullptr ? mesh.shape->triangles().size() : 0;
		}

		return triangles;
	}

	uint64_t
	trianglesOf (const aiScene & scene)
	{
		uint64_t triangles = 0;

		for ( unsigned int mesh = 0; mesh < scene.mNumMeshes; ++mesh )
		{
			triangles += scene.mMeshes[mesh]->mNumFaces;
		}

		return triangles;
	}

	bool
	parseWithTinyGLTF (const Inputs & data, tinygltf::Model & model)
	{
		tinygltf::TinyGLTF loader;
		std::string error;
		std::string warning;

		return loader.LoadASCIIFromString(&model, &error, &warning, data.heavyText.data(), static_cast< unsigned int >(data.heavyText.size()), data.heavy.parent_path().string());
	}

	/* Makes every input and checks that each side reads it; false after a message. */
	bool
	prepareInputs ()
	{
		auto & data = inputs();
		const auto refuse = [] (const std::string & message) {
			std::fprintf(stderr, "GLTFImportBench: %s\n", message.c_str());

			return false;
		};

		if ( data.scratch.path().empty() )
		{
			return refuse("no temporary directory could be made.");
		}

		data.engine = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

		if ( !std::filesystem::is_regular_file(data.engine) )
		{
			return refuse(data.engine.string() + " is missing: scripts/setup.sh installs assimp-testmodels.");
		}

		for ( const auto * tool : {"assimp", "gltfpack"} )
		{
			if ( !Ovl::Tests::toolAvailable(tool) )
			{
				return refuse(std::string{"the program '"} + tool + "' is missing: scripts/setup.sh installs it (assimp-utils, gltfpack).");
			}
		}

		const auto ply = data.scratch / "grid.ply";
		data.grid = data.scratch / "grid.glb";
		data.packedGrid = data.scratch / "grid-gltfpack.glb";
		data.heavy = data.scratch / "heavy.gltf";

		if ( !writeGridPLY(ply) )
		{
			return refuse("the grid PLY could not be written.");
		}

		if ( Ovl::Tests::runTool({"assimp", "export", ply.string(), data.grid.string(), "-fglb2"}, data.scratch / "assimp.log") != 0 || !std::filesystem::is_regular_file(data.grid) )
		{
			return refuse("assimp export failed to write the grid's GLB.");
		}

		if ( Ovl::Tests::runTool({"gltfpack", "-i", data.grid.string(), "-o", data.packedGrid.string(), "-c"}, data.scratch / "gltfpack.log") != 0 || !std::filesystem::is_regular_file(data.packedGrid) )
		{
			return refuse("gltfpack -c failed to compress the grid's GLB.");
		}

		if ( !writeHeavyDocument(data.scratch, data.heavyText) )
		{
			return refuse("the JSON-heavy document could not be written.");
		}

		data.heavyBytes.resize(data.heavyText.size());
		std::memcpy(data.heavyBytes.data(), data.heavyText.data(), data.heavyText.size());

		/* Step: both sides read what they are timed on, with as many triangles (gltfpack may only drop degenerate ones). */
		for ( const auto & [path, peerPath, triangles] : {std::tuple{data.engine, data.engine, uint64_t{0}}, std::tuple{data.grid, data.grid, GridTriangles}, std::tuple{data.packedGrid, data.grid, GridTriangles}} )
		{
			const auto asset = importWithOvalis(path);

			if ( !asset )
			{
				return refuse("our importer refused " + path.string() + ".");
			}

			Assimp::Importer importer;
			const auto * scene = importer.ReadFile(peerPath.string(), 0);

			if ( scene == nullptr )
			{
				return refuse("assimp refused " + peerPath.string() + ": " + importer.GetErrorString());
			}

			if ( triangles != 0 && (trianglesOf(*asset) != triangles || trianglesOf(*scene) != triangles) )
			{
				return refuse(path.string() + " reads as " + std::to_string(trianglesOf(*asset)) + " triangles here and " + std::to_string(trianglesOf(*scene)) + " in assimp, not " + std::to_string(triangles) + ".");
			}
		}

		if ( !GLTF::parse(data.heavyBytes, data.heavy.parent_path(), false, data.heavy.string()) )
		{
			return refuse("GLTF::parse refused the JSON-heavy document.");
		}

		if ( tinygltf::Model model; !parseWithTinyGLTF(data, model) || model.nodes.size() != uint64_t{HeavyMeshes} * HeavyNodesPerMesh )
		{
			return refuse("tinygltf refused the JSON-heavy document.");
		}

		/* Step: the compressed form's document, kept for the decoding benchmark. */
		std::vector< std::byte > packed;

		if ( !Ovl::Base::IO::fileGetContents(data.packedGrid, packed) || !(data.packedAsset = GLTF::parse(packed, data.scratch.path(), true, data.packedGrid.string())) )
		{
			return refuse("the gltfpack form could not be parsed.");
		}

		for ( const auto & view : data.packedAsset->gltf->bufferViews )
		{
			GLTF::DecodedBytes output;

			if ( view.meshopt && !GLTF::MeshoptBufferCache::decode(*data.packedAsset->gltf, view, output) )
			{
				return refuse("a compressed buffer view of the gltfpack form did not decode.");
			}

			data.packedDecodedBytes += view.meshopt ? output.size() : 0;
		}

		if ( data.packedDecodedBytes == 0 )
		{
			return refuse("the gltfpack form has no compressed buffer view.");
		}

		return true;
	}

	const std::filesystem::path &
	importFile (int64_t which)
	{
		const auto & data = inputs();

		return which == 0 ? data.engine : (which == 1 ? data.grid : data.packedGrid);
	}

	void
	ourImport (benchmark::State & state, int64_t which)
	{
		const auto & path = importFile(which);
		uint64_t triangles = 0;

		Ovl::Tracer::getInstance().disableTracer(true);

		for ( auto _ : state )
		{
			auto asset = importWithOvalis(path);

			if ( !asset )
			{
				state.SkipWithError("the import failed");

				break;
			}

			triangles = trianglesOf(*asset);
			benchmark::DoNotOptimize(asset);
		}

		Ovl::Tracer::getInstance().disableTracer(false);
		state.counters["triangles"] = static_cast< double >(triangles);
		state.SetBytesProcessed(state.iterations() * static_cast< int64_t >(std::filesystem::file_size(path)));
	}

	void
	assimpImport (benchmark::State & state, int64_t which)
	{
		const auto & path = importFile(which);
		uint64_t triangles = 0;

		for ( auto _ : state )
		{
			Assimp::Importer importer;
			const auto * scene = importer.ReadFile(path.string(), 0);

			if ( scene == nullptr )
			{
				state.SkipWithError("the import failed");

				break;
			}

			triangles = trianglesOf(*scene);
			benchmark::DoNotOptimize(scene);
		}

		state.counters["triangles"] = static_cast< double >(triangles);
		state.SetBytesProcessed(state.iterations() * static_cast< int64_t >(std::filesystem::file_size(path)));
	}

	void
	ourParse (benchmark::State & state)
	{
		const auto & data = inputs();

		Ovl::Tracer::getInstance().disableTracer(true);

		for ( auto _ : state )
		{
			auto asset = GLTF::parse(data.heavyBytes, data.heavy.parent_path(), false, data.heavy.string());

			if ( !asset )
			{
				state.SkipWithError("the parse failed");

				break;
			}

			benchmark::DoNotOptimize(asset);
		}

		Ovl::Tracer::getInstance().disableTracer(false);
		state.SetBytesProcessed(state.iterations() * static_cast< int64_t >(data.heavyText.size()));
	}

	void
	tinygltfParse (benchmark::State & state)
	{
		const auto & data = inputs();

		for ( auto _ : state )
		{
			tinygltf::Model model;

			if ( !parseWithTinyGLTF(data, model) )
			{
				state.SkipWithError("the parse failed");

				break;
			}

			benchmark::DoNotOptimize(model);
		}

		state.SetBytesProcessed(state.iterations() * static_cast< int64_t >(data.heavyText.size()));
	}

	/* Every compressed view decoded into buffers kept across iterations (their first sizing is not timed). */
	void
	meshoptDecode (benchmark::State & state)
	{
		const auto & data = inputs();
		const auto & document = *data.packedAsset->gltf;
		std::vector< GLTF::DecodedBytes > outputs(document.bufferViews.size());

		for ( size_t view = 0; view < document.bufferViews.size(); ++view )
		{
			if ( document.bufferViews[view].meshopt )
			{
				outputs[view].resize(document.bufferViews[view].byteLength);
			}
		}

		for ( auto _ : state )
		{
			for ( size_t view = 0; view < document.bufferViews.size(); ++view )
			{
				if ( document.bufferViews[view].meshopt && !GLTF::MeshoptBufferCache::decode(document, document.bufferViews[view], outputs[view]) )
				{
					state.SkipWithError("a view failed to decode");

					return;
				}

				benchmark::DoNotOptimize(outputs[view].data());
			}
		}

		state.SetBytesProcessed(state.iterations() * static_cast< int64_t >(data.packedDecodedBytes));
	}
}

int
main (int argc, char ** argv)
{
	if ( !initializeWithDefaults(argc, argv, {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"}) )
	{
		return 1;
	}

	if ( !prepareInputs() )
	{
		return 1;
	}

	const std::array< const char *, 3 > files{"2CylinderEngine.glb", "grid1M.glb", "grid1M-gltfpack.glb"};
	const auto repeated = [] (benchmark::internal::Benchmark * benchmark) {
		benchmark->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)->UseRealTime();
	};

	for ( int64_t which = 0; which < static_cast< int64_t >(files.size()); ++which )
	{
		repeated(benchmark::RegisterBenchmark((std::string{"Import/"} + files[which] + "/Ovalis").c_str(), ourImport, which));

		/* assimp reads no meshopt compression: the compressed form is ours alone. */
		if ( which != 2 )
		{
			repeated(benchmark::RegisterBenchmark((std::string{"Import/"} + files[which] + "/assimp").c_str(), assimpImport, which));
		}
	}

	repeated(benchmark::RegisterBenchmark("Parse/heavy.gltf/Ovalis", ourParse));
	repeated(benchmark::RegisterBenchmark("Parse/heavy.gltf/tinygltf", tinygltfParse));
	repeated(benchmark::RegisterBenchmark("MeshoptDecode/grid1M-gltfpack.glb", meshoptDecode));

	/* Ours over the peer's: three times as fast is a ratio of a third. */
	MedianRatioReporter reporter{{
		{"Import/2CylinderEngine.glb/Ovalis", "Import/2CylinderEngine.glb/assimp", 1.0 / 3.0},
		{"Import/grid1M.glb/Ovalis", "Import/grid1M.glb/assimp", 1.0 / 3.0},
		{"Parse/heavy.gltf/Ovalis", "Parse/heavy.gltf/tinygltf", 0.5},
		{"Import/grid1M-gltfpack.glb/Ovalis", "Import/grid1M.glb/assimp", 0.0, "ours reading the meshopt-compressed grid, assimp the uncompressed one"}
	}};
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.printRatios();
	benchmark::Shutdown();

	return 0;
}
