#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "SceneData.hpp"
#include "USDReader.hpp"

/**
 * @brief The parser half of the USD importer: the composition of a read root layer into a stage and the stage's
 * metrics, the engine-side description of a file (the asset) and the meshes baked from it. The engine's up axis is +Y:
 * a point (x, y, z) of a Z-up stage enters it as (x·m, z·m, −y·m), of a Y-up stage as (x·m, y·m, z·m), m being the
 * stage's metersPerUnit. Messages use the tag "USDLoader".
 * Stateless: separate loads may run on separate threads.
 */
namespace Ovl::Scenes::Loaders::USD
{
	/** @brief The most arc passes one composition runs. */
	inline constexpr uint32_t MaxCompositionPasses{16};

	/** @brief The nesting depth the unresolved-arc queries look at. */
	inline constexpr uint32_t ArcQueryDepthLimit{1048576};

	/** @brief What the root layer says of time and units. */
	struct StageMetrics
	{
		double startTimeCode{0.0};
		double endTimeCode{0.0};
		float metersPerUnit{1.0F};
		/** @brief The stage's upAxis is "Z"; else it is Y up (as authored, or USD's fallback when not authored). */
		bool zUp{true};
	};

	/**
	 * @brief A stage point or direction in the engine's axes (+Y up, right-handed): (x, y, z) → (x, z, −y) from a Z-up
	 * stage, unchanged from a Y-up one. A quaternion's axis turns the same way (its w unchanged). Pure; any thread.
	 */
	template< typename number_t >
	[[nodiscard]]
	constexpr
	std::array< number_t, 3 >
	engineAxes (bool zUp, number_t x, number_t y, number_t z) noexcept
	{
		return zUp ? std::array< number_t, 3 >{x, z, -y} : std::array< number_t, 3 >{x, y, z};
	}

	/** @brief A material of the render scene as the engine uses it; the defaults stand for one without a preview surface. */
	struct Material
	{
		/** @brief resourcePrefix + "/material/" + (name, or the index) + "-" + the index. */
		std::string name;
		std::string baseColorTexture;
		std::string roughnessTexture;
		std::string metallicTexture;
		std::string normalTexture;
		std::array< float, 4 > baseColor{0.5F, 0.5F, 0.5F, 1.0F};
		float roughness{0.5F};
		float metallic{0.0F};
		float opacity{1.0F};
		float opacityThreshold{0.0F};
		/** @brief opacity < 1 and not cutout. */
		bool translucent{false};
		/** @brief opacityThreshold > 0. */
		bool cutout{false};
	};

	/** @brief A point instancer with at least one position: one frame per instance, in engine axes. */
	struct Instancer
	{
		std::string path;
		std::vector< std::string > prototypes;
		std::vector< Base::Math::CartesianFrame< float > > frames;
		/** @brief As authored, not checked against prototypes or frames. */
		std::vector< int32_t > protoIndices;
	};

	/** @brief Where a render mesh is drawn: its global matrix in the stage's axes and units (row vectors). */
	struct Placement
	{
		size_t meshIndex{0};
		std::array< std::array< double, 4 >, 4 > worldMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
		std::string path;
	};

	/** @brief A light prim's world translation and its −Z axis (scale included), in the stage's axes and units. */
	struct LightPlacement
	{
		std::array< float, 3 > position{0.0F, 0.0F, 0.0F};
		std::array< float, 3 > direction{0.0F, 0.0F, -1.0F};
	};

	/** @brief One placed mesh baked into engine axes and meters, world transform applied. */
	struct Mesh
	{
		/** @brief resourcePrefix + "/mesh/" + (prim name, or the placement index) + "-" + the placement index. */
		std::string name;
		std::string primName;
		std::string path;
		std::shared_ptr< Base::VertexFactory::Shape< float, uint32_t > > shape;
		std::optional< size_t > materialIndex;
		bool doubleSided{false};
		/** @brief The placement lies at or below a prototype path of an instancer. */
		bool isPrototype{false};
	};

	/** @brief The engine-side description of one file. Move-only: a moved-from asset is empty. */
	struct Asset
	{
		Asset () = default;
		Asset (const Asset &) = delete;
		Asset & operator= (const Asset &) = delete;
		Asset (Asset && other) noexcept;
		Asset & operator= (Asset && other) noexcept;
		~Asset () = default;

		std::unique_ptr< Reader::RenderScene > renderScene;
		std::string resourcePrefix;
		StageMetrics metrics;
		std::vector< Material > materials;
		std::vector< Instancer > instancers;
		/** @brief Every prototype path of every instancer, sorted, without duplicates. */
		std::vector< std::string > prototypePaths;
		/** @brief One per mesh node, depth first, class subtrees excluded. */
		std::vector< Placement > placements;
		/** @brief The lights found: environment lights first, then punctual lights with their nodes. */
		SceneData sceneData;
		size_t punctualLightCount{0};
	};

	/**
	 * @brief Describes a composed stage: reports its inventory (and its prim tree up to 80 prims), gathers dome lights and
	 * point instancers, converts it to a render scene, translates its materials, collects the mesh placements and places
	 * the punctual lights into the asset's scene data.
	 * @param filePath The file's path as the loader gives it; fileName for messages only.
	 * @return The asset, or nothing after an Error when the conversion fails or a number it reads (points, normals,
	 * texture coordinates, transform operations, instancer data, light and shader inputs) is NaN, an infinity or past
	 * the float range ("/World/Mesh.points[1] is not a number"). Never throws for bad content. Any thread.
	 */
	[[nodiscard]]
	std::optional< Asset > analyse (const Reader::Stage & stage, const Reader::AssetResolver & resolver, const std::vector< std::string > & searchPaths, const std::string & filePath, const StageMetrics & metrics, const std::string & resourcePrefix, std::string_view fileName);

	/**
	 * @brief Bakes every placement whose mesh exists, has points and at least one triangle into a fresh shape and hands
	 * it to the consumer, in placement order, on the calling thread. A placement whose indices name a point the mesh
	 * does not have, or whose positions multiply past the float range, is skipped with a warning. Normals (one per point) follow the inverse transpose of the placement's
	 * linear part, normalised; a mirroring placement (negative determinant) reverses the winding.
	 * @return The number of meshes handed over. The asset must outlive the call.
	 */
	size_t forEachMesh (const Asset & asset, const std::function< void (Mesh) > & consumer);

	/**
	 * @brief Sizes the memory budget of a load from the file's size: 16 bytes per file byte, at least 256 MiB, in MiB,
	 * at most 16 times Reader::MaxFileBytes (4 GiB: a larger file is refused before it is read). Sets nothing else.
	 * Pure; any thread.
	 */
	void setLoadOptions (Reader::LoadOptions & options, uint64_t fileSize) noexcept;

	/**
	 * @brief Composes the root layer into the stage: its sublayers, then, when composeArcs is set, its arcs in passes
	 * (at most MaxCompositionPasses) while any stays unresolved; records the metrics (an upAxis neither "Y" nor "Z"
	 * is read as Y, USD's fallback, with a warning).
	 * @param fileName For messages only.
	 * @return False after an Error when a composition step or the stage build fails, or when an authored metric is not
	 * a number the engine can keep as a float, or metersPerUnit is not a positive length; metrics are written once the
	 * composition succeeded. Any thread.
	 */
	bool composeStage (const Reader::AssetResolver & resolver, const Reader::Layer & rootLayer, bool composeArcs, std::string_view fileName, Reader::Stage & stage, StageMetrics & metrics);
}
