#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "CDLODClipmapStreaming.hpp"
#include "CDLODHeightTiles.hpp"
#include "Interface.hpp"

namespace Ovl::Vulkan
{
	class Buffer;
	class CommandBuffer;
	class CommandPool;
	class ComputePipeline;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class Image;
	class ImageView;
	class IndexBufferObject;
	class PipelineLayout;
	class Sampler;
	class UniformBufferObject;
	class VertexBufferObject;
}

namespace Ovl::Graphics::Geometry
{
	/** @brief The parameters of a CDLOD terrain, copied whole by CDLODTerrainResource::load(). */
	struct CDLODTerrainParameters
	{
		/** @brief Quads per side of the patch mesh; even, at least 2. */
		uint32_t patchQuads{64};
		/** @brief Texels per side of one clip level; a power of two, at least 256; may be lowered by the load. */
		uint32_t clipLevelTexels{2048};
		/** @brief Step in texels by which a clip level window moves; not 0, at most an eighth of clipLevelTexels. */
		uint32_t clipUpdateTexels{32};
		/** @brief Range of level of detail 0, metres; may be clamped by the load. */
		float detailDistance{384.0F};
		/** @brief Where, between the previous range and a level's own, the geomorph begins; used clamped to [0, 0.95]. */
		float morphStartRatio{0.66F};
		/** @brief Side of the square window cut for the ray-tracing proxy, metres. */
		float rayTracingProxyExtent{4096.0F};
		/** @brief How far the proxy must still reach beyond the camera before it is rebuilt, metres. */
		float rayTracingProxyMargin{1500.0F};
	};

	/** @brief The most levels of detail a terrain may have, and the most clip levels. */
	constexpr uint32_t CDLODMaximumLevelsOfDetail{16};
	constexpr uint32_t CDLODMaximumClipLevels{8};

	/**
	 * @brief The level-of-detail layout of a terrain of cellCount cells of cellSize metres per side, as a plain value:
	 * what the load decides before it touches any height. error holds the refusal (the load traces it and fails);
	 * warnings the messages traced without failing.
	 */
	struct CDLODTerrainLayout
	{
		CDLODTerrainParameters parameters{};
		uint32_t lodLevelCount{0};
		uint32_t clipLevelCount{0};
		std::array< float, CDLODMaximumLevelsOfDetail > lodRanges{};
		/** @brief {morph start in metres, 1 / (morph end - morph start)}; {1e30, 0} for the levels without a morph. */
		std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > morphConstants{};
		std::optional< std::string > error;
		std::vector< std::string > warnings;
	};

	/**
	 * @brief Decides the layout of a terrain named name: checks the grid size and the parameters, shrinks the clip
	 * levels to the terrain, counts the levels of detail and the clip levels and builds the range and morph tables.
	 * A pure function; any thread.
	 */
	[[nodiscard]]
	CDLODTerrainLayout planCDLODTerrain (std::string_view name, uint32_t cellCount, float cellSize, const CDLODTerrainParameters & parameters);

	/**
	 * @brief The range and morph tables of continuous level of detail: range k = detailDistance · 2^k, the last level's the
	 * largest finite float; each level but the last morphs from previous + (range - previous) · ratio (ratio clamped to
	 * [0, 0.95], NaN as 0) over 99 % of what is left of its band; the others {1e30, 0}. levelCount from 1 to 16.
	 */
	void fillLevelOfDetailTables (float detailDistance, float morphStartRatio, uint32_t levelCount, std::array< float, CDLODMaximumLevelsOfDetail > & ranges, std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > & morphs) noexcept;

	/** @brief The 16-bit quantisation of a height over [minimumHeight, minimumHeight + heightRange], halves away from zero. */
	[[nodiscard]]
	inline uint16_t
	quantizeCDLODHeight (float height, float minimumHeight, float heightRange) noexcept
	{
		/* In double precision, so that the 16 bits are exact over any float range. */
		const double scaled = (static_cast< double >(height) - minimumHeight) * (65535.0 / heightRange);

		/* Below a half (NaN included) takes the lowest value rather than an undefined conversion, the top is held at
		 * 65535; halves go away from zero. Without a branch or a library call: this runs once per sample of every level
		 * at load, and a row of them vectorises. */
		const double bounded = scaled >= 0.5 ? std::min(scaled, 65535.0) : 0.0;
		const auto whole = static_cast< int32_t >(bounded);

		return static_cast< uint16_t >(whole + (bounded - static_cast< double >(whole) >= 0.5 ? 1 : 0));
	}

	/**
	 * @brief quantizeCDLODHeight() of count heights into out, the same values: eight at a time in single precision where
	 * the target has SSE2, the rare lanes too close to a rounding boundary for it taken again in double. Any thread.
	 */
	void quantizeCDLODHeights (const float * heights, size_t count, float minimumHeight, float heightRange, uint16_t * out) noexcept;

	/**
	 * @brief The patch mesh's indices: P² · 6, in four quarters (columns then rows of half the patch, in the order
	 * top-left, top-right, bottom-left, bottom-right), quads row by row, each cut along its (r, c)-(r + 1, c + 1)
	 * diagonal. Empty for P odd or below 2.
	 */
	[[nodiscard]]
	std::vector< uint32_t > generateCDLODPatchIndices (uint32_t patchQuads);

	/**
	 * @brief Builds the sampler of the surfaces placed from textures (terrain clipmaps, ocean cascades): linear, repeating
	 * across the texture, clamped across layers, one level. False (traced by the sampler) on failure.
	 */
	[[nodiscard]]
	std::shared_ptr< Vulkan::Sampler > makeSurfaceSampler (const std::shared_ptr< Vulkan::Device > & device, const char * name);

	/** @brief The patch mesh's (P + 1)² vertices: (c, 0, r) in patch lattice coordinates, row by row. */
	[[nodiscard]]
	std::vector< float > generateCDLODPatchVertices (uint32_t patchQuads);

	/** @brief The triangle budget of the ray-tracing proxy when the settings give none. */
	constexpr uint32_t DefaultGraphicsRayTracingTerrainBLASMaxTriangles{2000000};
	constexpr auto GraphicsRayTracingTerrainBLASMaxTrianglesKey{"Core/Graphics/RayTracing/TerrainBLASMaxTriangles"};

	/** @brief A built ray-tracing proxy waiting to be published; the index buffer goes first. */
	struct PendingRayTracingProxy
	{
		std::unique_ptr< Vulkan::VertexBufferObject > vertexBuffer;
		std::unique_ptr< Vulkan::IndexBufferObject > indexBuffer;
	};

	/** @brief The window of the ray-tracing proxy: its side in grid cells (a multiple of the step) and the step between kept points. */
	struct RayTracingProxyPlan
	{
		uint32_t extent{0};
		uint32_t step{1};
	};

	/**
	 * @brief The proxy window for a grid of cellCount cells of cellSize metres: min(cellCount, extent in cells), the step
	 * doubled until 2 · (extent / step)² fits the triangle budget (below 3 it counts as 2) or reaches the extent.
	 */
	[[nodiscard]]
	RayTracingProxyPlan planRayTracingProxy (uint32_t cellCount, float cellSize, float extentMetres, uint32_t budget) noexcept;

	/** @brief The Euclidean distance from a point to a box: 0 inside; per axis, the gap to the nearer face outside its slab. */
	[[nodiscard]]
	float distanceToBox (const Base::Math::Vector< 3, float > & point, const Interface::Box & box) noexcept;

	/** @brief One draw call of an adaptive terrain or ocean: an index range and the node constants pushed before it. */
	struct Selection
	{
		uint32_t firstIndex{0};
		uint32_t indexCount{0};
		float originX{0.0F};
		float originZ{0.0F};
		float size{0.0F};
		float level{0.0F};
	};

	static_assert(sizeof(Selection) == 24);

	/** @brief The square of two level-0 quarters per side that the terrain leaves to the detail surface. */
	struct DetailWindow
	{
		float originX{0.0F};
		float originZ{0.0F};
		float size{0.0F};
		uint32_t quarterX{0};
		uint32_t quarterZ{0};
	};

	/** @brief What one clipmap update staged and recorded: heights in bytes, copy regions, normal bake regions. */
	struct ClipmapUploadReport
	{
		uint64_t bytes{0};
		size_t copies{0};
		size_t bakes{0};

		[[nodiscard]] bool operator== (const ClipmapUploadReport &) const noexcept = default;
	};

	/** @brief The size of the terrain's surface uniform block (std140) and of the normal bake's push constants. */
	constexpr uint32_t CDLODSurfaceBlockBytes{432};
	constexpr uint32_t CDLODNormalBakeConstantBytes{32};

	/**
	 * @brief The geometry of a large heightfield terrain drawn with continuous distance-dependent level of detail: one
	 * patch mesh drawn once per selected quadtree node, placed by the vertex stage on GPU height clipmaps. This side
	 * keeps the height grid, its quantised samples (clip level 0), the quantised height pyramid of the clip levels
	 * above, the node height ranges and the level-of-detail tables, and chooses the draw calls.
	 * @note Loads run on resource workers; prepareAdaptiveRendering() and the draw-call accessors on the rendering
	 * thread. Messages go under "CDLODTerrainResource".
	 */
	class CDLODTerrainResource final : public Interface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("CDLODTerrainResource");
			static constexpr auto TracerTag{ClassId};
			static constexpr uint8_t Complexity{1};

			using LatticePoint = Geometry::LatticePoint;

			/** @brief An empty terrain; the flags are EnableHeightfieldSurface and nothing else. */
			CDLODTerrainResource (Resources::AbstractServiceProvider & serviceProvider, std::string name) noexcept;

			/** @brief destroyFromHardware(true). */
			~CDLODTerrainResource () override;

			/** @brief Refused: a terrain is loaded from a height grid only (Warning, failed load). */
			bool load () override;

			/** @brief Refused: a terrain is loaded from a height grid only (Warning, failed load). */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Takes the grid (shared) and a copy of the parameters and builds every table. The grid needs a power-of-two
			 * cell count that is a power-of-two multiple of the patch. False (traced) on refusal; may be called again.
			 */
			bool load (const std::shared_ptr< const Grid > & grid, const CDLODTerrainParameters & parameters);

			/** @brief The quantised level 0, the pyramid and the node ranges, plus the patch buffers when they exist. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/* Tables. */

			[[nodiscard]] const CDLODTerrainParameters & parameters () const noexcept { return m_parameters; }
			[[nodiscard]] uint32_t cellCount () const noexcept { return m_cellCount; }
			[[nodiscard]] float cellSize () const noexcept { return m_cellSize; }
			/** @brief Whether the detail window is on (enableDetailWindow()). Any thread. */
			[[nodiscard]] bool detailWindowEnabled () const noexcept { return m_detailWindowEnabled.load(std::memory_order_acquire); }
			[[nodiscard]] float minimumHeight () const noexcept { return m_minimumHeight; }
			[[nodiscard]] float heightRange () const noexcept { return m_heightRange; }
			[[nodiscard]] uint32_t lodLevelCount () const noexcept { return m_lodLevelCount; }
			[[nodiscard]] uint32_t clipLevelCount () const noexcept { return m_clipLevelCount; }
			[[nodiscard]] uint32_t patchIndexCount () const noexcept { return m_patchIndexCount; }
			[[nodiscard]] const std::array< float, CDLODMaximumLevelsOfDetail > & lodRanges () const noexcept { return m_lodRanges; }
			[[nodiscard]] const std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > & morphConstants () const noexcept { return m_morphConstants; }
			[[nodiscard]] const std::array< float, 4 > & textureCoordinateTransform () const noexcept { return m_textureCoordinateTransform; }
			/** @brief Clip level 0: the grid's samples, quantised once at load. */
			[[nodiscard]] const CDLODHeightTiles & heightLevelZero () const noexcept { return m_heightLevelZero; }
			/** @brief The quantised clip levels 1 and above, each halving the last. */
			[[nodiscard]] const std::vector< CDLODHeightTiles > & heightPyramid () const noexcept { return m_heightPyramid; }
			[[nodiscard]] const std::vector< std::vector< std::pair< float, float > > > & nodeHeightRanges () const noexcept { return m_nodeHeightRanges; }

			/** @brief The quantised height of a clip level at a lattice point; coordinates beyond the level take its edge sample. */
			[[nodiscard]]
			uint16_t levelHeight (uint32_t level, int64_t latticeX, int64_t latticeZ) const noexcept;

			/** @brief levelHeight() of count lattice points from (latticeX, latticeZ) along x, written to out. */
			void levelRow (uint32_t level, int64_t latticeX, int64_t latticeZ, int64_t count, uint16_t * out) const noexcept;

			/** @brief levelRow() of rows lattice rows from latticeZ on, each count points, written one after the other to out. */
			void levelRows (uint32_t level, int64_t latticeX, int64_t latticeZ, int64_t count, int64_t rows, uint16_t * out) const noexcept;

			/** @brief The lattice centre the window of a clip level should have for a camera at that position (x and z used). */
			[[nodiscard]]
			LatticePoint levelCenterFor (uint32_t level, const Base::Math::Vector< 3, float > & position) const noexcept;

			/** @brief The world box of a quadtree node: its square and the height range of its cells. */
			[[nodiscard]]
			Box nodeBox (uint32_t level, uint32_t nodeX, uint32_t nodeZ) const noexcept;

			/* Geometry interface. */

			/** @brief The patch buffers exist and are created, with at least one surface descriptor set: false while the GPU surface is not built. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			Topology topology () const noexcept override { return Topology::TriangleList; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			/** @brief (0, patch index count) whatever the index. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t /*subGeometryIndex*/) const noexcept override { return {0, m_patchIndexCount}; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_boundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_boundingSphere; }

			[[nodiscard]]
			const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return m_patchVertexBuffer.get(); }

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return m_patchIndexBuffer.get(); }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return true; }

			/** @brief The proxy's layout: tangent space and primary texture coordinates. */
			[[nodiscard]]
			uint32_t dedicatedRTVertexFlags () const noexcept override { return EnableTangentSpace | EnablePrimaryTextureCoordinates; }

			/**
			 * @brief Builds the patch mesh and the GPU surface (clipmaps, sampler, uniform block, descriptor sets, normal bake,
			 * command buffers) and registers the terrain with the renderer for its per-frame surface updates. Needs a loaded
			 * grid; false (traced) on failure, with what was made released and the tables kept. The loading thread.
			 */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			/**
			 * @brief Streams the clipmaps toward the camera: every level whole before the first submitted upload, then the strips
			 * its windows moved by, the normals baked over them and a one-texel border, then the slot's uniform block. The
			 * window centres move only once the submission succeeded. False (traced) without a GPU surface or on a failure.
			 * Rendering thread, after the frame slot's fence was waited for.
			 */
			bool updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & cameraPosition, uint32_t frameIndex) override;

			/** @brief The heightfield surface set of the current frame slot once a first upload was submitted; null before. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * surfaceDescriptorSet () const noexcept override;

			/**
			 * @brief Publishes a finished ray-tracing proxy: the one in use is retired, the new one installed, the
			 * acceleration structure marked stale, and the next rebuild allowed. Always true. Rendering thread.
			 */
			bool updateVideoMemory () override;

			/** @brief The ray-tracing proxy in use; null before the first one or after destroyFromHardware(). */
			[[nodiscard]]
			const Vulkan::VertexBufferObject * dedicatedRTVertexBufferObject () const noexcept override { return m_rtVertexBuffer.get(); }

			[[nodiscard]]
			const Vulkan::IndexBufferObject * dedicatedRTIndexBufferObject () const noexcept override { return m_rtIndexBuffer.get(); }

			/** @brief Retires the GPU objects; with clearLocalData also drops the grid, the pyramid and the node ranges. */
			void destroyFromHardware (bool clearLocalData) override;

			/* Adaptive level of detail. */

			[[nodiscard]]
			bool isAdaptiveLOD () const noexcept override { return true; }

			/**
			 * @brief Recomputes the detail window and the draw calls for a camera: the quadtree walked from its coarsest node,
			 * nodes beyond their range left to their parent's quarters, nodes the frustum (may be null) does not see culled.
			 * Nothing is selected before the load and the patch mesh. Rendering thread.
			 */
			void prepareAdaptiveRendering (const Base::Math::Vector< 3, float > & cameraPosition, const Frustum * frustum, const uint64_t * frame) const override;

			[[nodiscard]]
			uint32_t getAdaptiveDrawCallCount () const noexcept override { return static_cast< uint32_t >(m_selections.size()); }

			/** @brief The index range of a draw call; no index check (loop from 0 to the count). */
			[[nodiscard]]
			std::array< uint32_t, 2 > getAdaptiveDrawCallRange (uint32_t index) const noexcept override { return {m_selections[index].firstIndex, m_selections[index].indexCount}; }

			/** @brief {origin x, origin z, size, level} of a draw call; no index check. */
			[[nodiscard]]
			std::array< float, 4 > getAdaptiveDrawCallConstants (uint32_t index) const noexcept override;

			/** @brief The draw calls of the last prepareAdaptiveRendering(). */
			[[nodiscard]]
			const std::vector< Selection > & selections () const noexcept { return m_selections; }

			/**
			 * @brief Switches the detail window on or off. Switching on is refused (Warning, false, flag unchanged) before the
			 * load, for fewer than two level-0 quarters per side, or when the window's far corner would reach the level-0 geomorph.
			 */
			bool enableDetailWindow (bool enable);

			/** @brief The detail window for a camera at that position; nothing when it is not enabled. */
			[[nodiscard]]
			std::optional< DetailWindow > detailWindowFor (const Base::Math::Vector< 3, float > & position) const noexcept;

			/** @brief The window kept by the last prepareAdaptiveRendering(), and whether it was active. */
			[[nodiscard]]
			std::pair< DetailWindow, bool > lastDetailWindow () const noexcept { return {m_detailWindow, m_detailWindowActive}; }

			/**
			 * @brief Gives the index count of a patch mesh whose buffers were made elsewhere, so that draw calls are selected.
			 * For tests and tools that drive the selection without a device.
			 */
			void setPatchIndexCount (uint32_t count) noexcept { m_patchIndexCount = count; }

			/* Ray-tracing proxy. */

			/** @brief How far the camera may stray from the proxy's centre before a rebuild: half the extent less min(3/4 of it, the margin). */
			[[nodiscard]]
			float rayTracingProxyThreshold () const noexcept;

			/**
			 * @brief The centre of a new proxy for the camera, snapped to the grid as subGridCenter() does; nothing while the
			 * camera, or the snapped centre (at the terrain's border), is within the threshold of the current centre.
			 */
			[[nodiscard]]
			std::optional< Base::Math::Vector< 2, float > > rayTracingProxyRebuildCentre (const Base::Math::Vector< 3, float > & cameraPosition) const noexcept;

			/** @brief The centre (x, z) of the proxy in use or being built. Logics thread (which moves it). */
			[[nodiscard]]
			Base::Math::Vector< 2, float > proxyCentre () const noexcept { return m_proxyCentre; }

			/**
			 * @brief Builds the proxy mesh around a centre within the settings' triangle budget and uploads it into the
			 * proxy's two buffers through the renderer's transfer manager. False (traced, buffers dropped) on failure.
			 * Any thread: reads only the grid and the parameters.
			 */
			bool generateRayTracingProxy (const Base::Math::Vector< 2, float > & centre, PendingRayTracingProxy & proxy) const;

			/**
			 * @brief Starts a rebuild on the thread pool once the camera has strayed beyond the threshold from the proxy's
			 * centre; nothing before the terrain is created on the GPU or while a rebuild runs. Logics thread.
			 */
			void updateRayTracingProxy (const Base::Math::Vector< 3, float > & cameraPosition);

			/**
			 * @brief The rebuild job: builds the proxy around the centre, queues it for updateVideoMemory() and asks the
			 * renderer for that update; a stop request or a failure ends it and allows the next rebuild. Pool worker.
			 */
			void runRayTracingProxyJob (const Base::Math::Vector< 2, float > & centre, const std::stop_token & stopToken);

			/** @brief Whether a rebuild is queued, running or waiting to be published. Any thread. */
			[[nodiscard]]
			bool isRayTracingProxyBusy () const noexcept { return m_proxyBusy.load(std::memory_order_acquire); }

			/** @brief Whether a built proxy waits for updateVideoMemory(). Any thread. */
			[[nodiscard]]
			bool isRayTracingProxyReady () const noexcept { return m_proxyReady.load(std::memory_order_acquire); }

			/** @brief Hands a job to the thread pool; true when it was taken. */
			using JobSubmitter = std::function< bool (std::function< void (const std::stop_token &) > job) >;

			/** @brief Replaces where rebuild jobs go (by default the resource thread pool); an empty function restores it. Logics thread. */
			void setRayTracingProxyJobSubmitter (JobSubmitter submitter) { m_proxyJobSubmitter = std::move(submitter); }

			/**
			 * @brief The proxy's triangle mesh around a centre (x, z) within the triangle budget: 14 floats per vertex (position,
			 * tangent, binormal, normal, texture coordinates) and three indices per triangle. False (traced) without a grid or
			 * when the window cannot be cut. Any thread: reads only the grid and the parameters.
			 */
			bool buildRayTracingProxyMesh (const Base::Math::Vector< 2, float > & centre, uint32_t budget, std::vector< float > & vertices, std::vector< uint32_t > & indices) const;

			/* Clipmap streaming. */

			/**
			 * @brief What the clipmaps need for a camera at that position: every level whole before the first submitted
			 * upload, then the strips between each level's submitted centre and its new one. Changes nothing: the centres
			 * move only with commitClipmapUpload(), so an update whose submission failed is sent again whole at the next call.
			 */
			[[nodiscard]]
			ClipmapUpload planClipmapUpload (const Base::Math::Vector< 3, float > & cameraPosition) const;

			/** @brief planClipmapUpload() into an upload whose contents are replaced, its storage kept for the next one. */
			void planClipmapUpload (const Base::Math::Vector< 3, float > & cameraPosition, ClipmapUpload & upload) const;

			/** @brief Takes the centres of an upload once its submission succeeded; the first one makes the clipmaps ready. */
			void commitClipmapUpload (const ClipmapUpload & upload) noexcept;

			/** @brief The window centres of the last submitted upload, one per clip level. */
			[[nodiscard]]
			const std::array< LatticePoint, CDLODMaximumClipLevels > & clipCentres () const noexcept { return m_clipCentres; }

			/** @brief Whether the clipmaps hold a complete first upload. */
			[[nodiscard]]
			bool isClipmapReady () const noexcept { return m_clipmapReady.load(std::memory_order_acquire); }

			/** @brief The height clipmap (R16 unorm, one layer per clip level) and the normal clipmap (RG16 float); null before createOnHardware(). */
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & heightClipmap () const noexcept { return m_heightClipmap; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Image > & normalClipmap () const noexcept { return m_normalClipmap; }

			/** @brief The host-visible uniform buffer of the surface blocks, one per frame slot at slot × uniformStride(). */
			[[nodiscard]] const Vulkan::UniformBufferObject * surfaceUniformBuffer () const noexcept { return m_surfaceUniformBuffer.get(); }
			[[nodiscard]] uint64_t uniformStride () const noexcept { return m_uniformStride; }

			/** @brief What the last clipmap update sent: nothing after a call that staged nothing, the previous report after a failed one. */
			[[nodiscard]] const ClipmapUploadReport & lastClipmapUpload () const noexcept { return m_lastClipmapUpload; }

			/** @brief The 432 bytes of the surface block for the submitted window centres. */
			[[nodiscard]]
			std::array< float, CDLODSurfaceBlockBytes / sizeof(float) > surfaceBlock () const noexcept;

			/** @brief Submits a recorded clipmap update; true when it was queued. */
			using ClipmapSubmitter = std::function< bool (const Vulkan::CommandBuffer & commandBuffer) >;

			/**
			 * @brief Replaces how clipmap updates are submitted (by default alone on the renderer's graphics queue, under the
			 * queue lock); an empty function restores the default. For tests that refuse a submission. Rendering thread.
			 */
			void setClipmapSubmitter (ClipmapSubmitter submitter) { m_clipmapSubmitter = std::move(submitter); }

		private:

			/* Fills the per-node height ranges of every level of detail from the grid. */
			void buildNodeHeightRanges ();

			/* Builds the quantised clip levels 1 and above; false (traced) when a halved grid cannot be made. */
			bool buildHeightPyramid ();

			/* The stored samples of a clip level; null for a level the terrain does not have. */
			[[nodiscard]]
			const CDLODHeightTiles * heightLevel (uint32_t level) const noexcept;

			/* Creates the clipmaps, their sampler, the uniform buffer, the descriptor sets, the normal bake and the command buffers. */
			bool createSurfaceResources ();

			/* Creates the normal bake's layouts, pipeline and descriptor set (steps of createSurfaceResources()). */
			bool createNormalBake ();

			/* Writes the surface block of a slot into the uniform buffer; traced on failure. */
			void writeUniforms (uint32_t slot) const;

			/* Stages an upload into the slot's staging buffer, records the copies and bakes and submits them; false (traced) on failure. */
			bool submitClipmapUpload (const ClipmapUpload & upload, uint32_t slot);

			/* Records the copies and the bakes of an upload from a staging buffer into a begun command buffer. */
			void recordClipmapUpload (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Buffer & staging, const ClipmapUpload & upload) const;

			/* The recursive step of the selection: true when the node's area is dealt with (drawn or culled) at its level or finer. */
			bool selectNode (uint32_t level, uint32_t nodeX, uint32_t nodeZ, const Base::Math::Vector< 3, float > & camera, const Frustum * frustum) const;

			std::shared_ptr< const Grid > m_grid;
			CDLODTerrainParameters m_parameters{};
			CDLODHeightTiles m_heightLevelZero;
			std::vector< CDLODHeightTiles > m_heightPyramid;
			std::vector< std::vector< std::pair< float, float > > > m_nodeHeightRanges;
			std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > m_morphConstants{};
			std::array< float, CDLODMaximumLevelsOfDetail > m_lodRanges{};
			std::array< float, 4 > m_textureCoordinateTransform{1.0F, 1.0F, 0.0F, 0.0F};
			Box m_boundingBox{Box::empty()};
			Sphere m_boundingSphere{};
			float m_cellSize{1.0F};
			float m_minimumHeight{0.0F};
			float m_heightRange{1.0F};
			uint32_t m_cellCount{0};
			uint32_t m_lodLevelCount{0};
			uint32_t m_clipLevelCount{0};
			uint32_t m_patchIndexCount{0};
			std::unique_ptr< Vulkan::VertexBufferObject > m_patchVertexBuffer;
			std::unique_ptr< Vulkan::IndexBufferObject > m_patchIndexBuffer;
			std::shared_ptr< Vulkan::Image > m_heightClipmap;
			std::shared_ptr< Vulkan::ImageView > m_heightClipmapView;
			std::shared_ptr< Vulkan::Image > m_normalClipmap;
			std::shared_ptr< Vulkan::ImageView > m_normalClipmapView;
			std::shared_ptr< Vulkan::Sampler > m_clipmapSampler;
			std::unique_ptr< Vulkan::UniformBufferObject > m_surfaceUniformBuffer;
			std::shared_ptr< Vulkan::DescriptorPool > m_surfaceDescriptorPool;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_surfaceDescriptorSets;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_normalBakeSetLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_normalBakePipelineLayout;
			std::shared_ptr< Vulkan::ComputePipeline > m_normalBakePipeline;
			std::unique_ptr< Vulkan::DescriptorSet > m_normalBakeDescriptorSet;
			std::shared_ptr< Vulkan::CommandPool > m_clipmapCommandPool;
			std::vector< std::shared_ptr< Vulkan::CommandBuffer > > m_clipmapCommandBuffers;
			std::vector< std::unique_ptr< Vulkan::Buffer > > m_clipmapStagingBuffers;
			ClipmapSubmitter m_clipmapSubmitter;
			ClipmapUploadReport m_lastClipmapUpload{};
			/* The rendering thread's upload, planned again each frame into the same storage. */
			ClipmapUpload m_clipmapUpload;
			uint64_t m_uniformStride{0};
			uint32_t m_frameSlot{0};
			std::unique_ptr< Vulkan::VertexBufferObject > m_rtVertexBuffer;
			std::unique_ptr< Vulkan::IndexBufferObject > m_rtIndexBuffer;
			mutable std::mutex m_proxyMutex;
			PendingRayTracingProxy m_pendingProxy;
			JobSubmitter m_proxyJobSubmitter;
			Base::Math::Vector< 2, float > m_proxyCentre{0.0F, 0.0F};
			std::atomic_bool m_proxyBusy{false};
			std::atomic_bool m_proxyReady{false};
			/* The GPU surface is built: read by the logics thread, changed by the threads that create and destroy. */
			std::atomic_bool m_created{false};
			std::array< LatticePoint, CDLODMaximumClipLevels > m_clipCentres{};
			std::atomic_bool m_clipmapReady{false};
			mutable std::vector< Selection > m_selections;
			mutable DetailWindow m_detailWindow{};
			mutable bool m_detailWindowActive{false};
			std::atomic_bool m_detailWindowEnabled{false};
	};
}
