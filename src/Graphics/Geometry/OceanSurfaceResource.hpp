#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "CDLODTerrainResource.hpp"
#include "Graphics/OceanWaves.hpp"
#include "Interface.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class CommandPool;
	class DescriptorPool;
	class DescriptorSet;
	class Sampler;
	class UniformBufferObject;
}

namespace Ovl::Graphics::Geometry
{
	/** @brief The parameters of an ocean surface, copied whole by OceanSurfaceResource::load(). */
	struct OceanSurfaceParameters
	{
		/** @brief Handed unchanged to the wave simulation. */
		OceanWaveParameters waves{};
		/** @brief Height of the mean sea surface. */
		float seaLevel{0.0F};
		/** @brief World size of one patch quad at level 0; above 0. */
		float cellSize{0.5F};
		/** @brief Selection range of level 0. */
		float detailDistance{48.0F};
		/** @brief Where morphing starts within a level's band; used clamped to [0, 0.95]. */
		float morphStartRatio{0.66F};
		/** @brief Vertical half extent of every node box and of the bounding box. */
		float maxWaveHeight{8.0F};
		/** @brief Texture coordinates per world unit, passed to the shaders. */
		float textureScale{0.125F};
		/** @brief Quads per side of the patch mesh; even, at least 2. */
		uint32_t patchQuads{64};
		/** @brief Levels of detail, 1 to 16. */
		uint32_t lodLevelCount{8};
		/** @brief Root nodes per side of the square around the camera; not 0. */
		uint32_t rootGridSize{4};
	};

	static_assert(sizeof(OceanSurfaceParameters) == 88);

	/**
	 * @brief The geometry of an unbounded ocean: one patch mesh drawn at growing scales on a grid of root nodes that
	 * follows the camera, as the CDLOD terrain does without a heightfield; the waves displace it in the vertex stage.
	 * @note Loads run on resource workers; prepareAdaptiveRendering() and the draw-call accessors on the rendering thread.
	 * Messages go under "OceanSurfaceResource".
	 */
	class OceanSurfaceResource final : public Interface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("OceanSurfaceResource");
			static constexpr auto TracerTag{ClassId};
			static constexpr uint8_t Complexity{1};

			/** @brief An empty ocean; the flags are EnableHeightfieldSurface and EnableOceanSurface. */
			OceanSurfaceResource (Resources::AbstractServiceProvider & serviceProvider, std::string name) noexcept;

			/** @brief destroyFromHardware(true). */
			~OceanSurfaceResource () override;

			/** @brief The default parameters. */
			bool load () override;

			/** @brief Refused (Warning, failed load). */
			bool load (const Json::Value & data) override;

			/** @brief Takes the parameters and builds the tables and the bounds; false (traced) for invalid parameters. */
			bool load (const OceanSurfaceParameters & parameters);

			/** @brief The patch buffers' bytes. */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			[[nodiscard]] const OceanSurfaceParameters & parameters () const noexcept { return m_parameters; }
			[[nodiscard]] const std::array< float, CDLODMaximumLevelsOfDetail > & lodRanges () const noexcept { return m_lodRanges; }
			[[nodiscard]] const std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > & morphConstants () const noexcept { return m_morphConstants; }
			[[nodiscard]] uint32_t patchIndexCount () const noexcept { return m_patchIndexCount; }

			/** @brief The side of a root node: 2^(levels - 1) · cell size · patch quads. */
			[[nodiscard]]
			double rootNodeSize () const noexcept;

			/** @brief Both patch buffers exist and are created, with at least one descriptor set. */
			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			Topology topology () const noexcept override { return Topology::TriangleList; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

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

			/**
			 * @brief Builds the patch mesh, the wave simulation, the cascade sampler, the per-slot uniform blocks and
			 * descriptor sets and the FFT command buffers, starts the simulation clock and registers the ocean with the
			 * renderer. False (traced) on failure, with what was made released. The loading thread.
			 */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			/**
			 * @brief Writes the slot's surface block and submits one wave update at the simulation time (modulo the waves'
			 * repeat period; the step since the last update at most 0.25 s). False (traced) without a surface or on a failure.
			 * Rendering thread, after the frame slot's fence was waited for.
			 */
			bool updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & cameraPosition, uint32_t frameIndex) override;

			/** @brief The surface set of the current frame slot once a wave update was submitted; null before. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * surfaceDescriptorSet () const noexcept override;

			/** @brief The wave simulation; null before createOnHardware(). */
			[[nodiscard]]
			const OceanWaves * waves () const noexcept { return m_waves.get(); }

			/** @brief The 80 floats of the surface block. */
			[[nodiscard]]
			std::array< float, 80 > surfaceBlock () const noexcept;

			/** @brief Seconds since the simulation started. */
			using SimulationClock = std::function< double () >;

			/** @brief Replaces the simulation clock (by default the steady clock since createOnHardware()); an empty function restores it. */
			void setSimulationClock (SimulationClock clock) { m_simulationClock = std::move(clock); }

			/** @brief Submits a recorded wave update; true when it was queued. */
			using FFTSubmitter = std::function< bool (const Vulkan::CommandBuffer & commandBuffer) >;

			/** @brief Replaces how wave updates are submitted (by default on the renderer's graphics queue); an empty function restores it. */
			void setFFTSubmitter (FFTSubmitter submitter) { m_fftSubmitter = std::move(submitter); }

			/** @brief isCreated(); changes nothing. */
			bool updateVideoMemory () override { return this->isCreated(); }

			/** @brief Retires the GPU objects; with clearLocalData also empties the selections. */
			void destroyFromHardware (bool clearLocalData) override;

			[[nodiscard]]
			bool isAdaptiveLOD () const noexcept override { return true; }

			/**
			 * @brief Recomputes the draw calls for a camera: rootGridSize (rounded down to even) roots per side around the
			 * camera, in steps of a root node, each walked as the terrain's quadtree; the frustum may be null. Nothing before
			 * the patch mesh. Rendering thread.
			 */
			void prepareAdaptiveRendering (const Base::Math::Vector< 3, float > & cameraPosition, const Frustum * frustum, const uint64_t * frame) const override;

			[[nodiscard]]
			uint32_t getAdaptiveDrawCallCount () const noexcept override { return static_cast< uint32_t >(m_selections.size()); }

			/** @brief No index check (loop from 0 to the count). */
			[[nodiscard]]
			std::array< uint32_t, 2 > getAdaptiveDrawCallRange (uint32_t index) const noexcept override { return {m_selections[index].firstIndex, m_selections[index].indexCount}; }

			/** @brief {origin x, origin z, size, level}; no index check. */
			[[nodiscard]]
			std::array< float, 4 > getAdaptiveDrawCallConstants (uint32_t index) const noexcept override;

			[[nodiscard]]
			const std::vector< Selection > & selections () const noexcept { return m_selections; }

			/** @brief Gives the index count of a patch mesh made elsewhere, so that draw calls are selected without a device. */
			void setPatchIndexCount (uint32_t count) noexcept { m_patchIndexCount = count; }

		private:

			/* Creates the waves, the sampler, the uniform buffer, the descriptor sets and the FFT command buffers. */
			bool createSurfaceResources ();

			/* Seconds on the simulation clock. */
			[[nodiscard]]
			double simulationTime () const;

			/* The recursive step: false when the node is beyond its level's range (its parent covers it). */
			bool selectNode (uint32_t level, double originX, double originZ, const Base::Math::Vector< 3, float > & camera, const Frustum * frustum) const;

			OceanSurfaceParameters m_parameters{};
			std::array< float, CDLODMaximumLevelsOfDetail > m_lodRanges{};
			std::array< std::pair< float, float >, CDLODMaximumLevelsOfDetail > m_morphConstants{};
			Box m_boundingBox{Box::empty()};
			Sphere m_boundingSphere{};
			std::unique_ptr< Vulkan::VertexBufferObject > m_patchVertexBuffer;
			std::unique_ptr< Vulkan::IndexBufferObject > m_patchIndexBuffer;
			std::unique_ptr< OceanWaves > m_waves;
			std::unique_ptr< Vulkan::UniformBufferObject > m_surfaceUniformBuffer;
			std::shared_ptr< Vulkan::Sampler > m_cascadeSampler;
			std::shared_ptr< Vulkan::DescriptorPool > m_surfaceDescriptorPool;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_surfaceDescriptorSets;
			std::shared_ptr< Vulkan::CommandPool > m_fftCommandPool;
			std::vector< std::shared_ptr< Vulkan::CommandBuffer > > m_fftCommandBuffers;
			SimulationClock m_simulationClock;
			FFTSubmitter m_fftSubmitter;
			std::chrono::steady_clock::time_point m_simulationStart{};
			uint64_t m_surfaceBlockStride{0};
			uint32_t m_patchIndexCount{0};
			uint32_t m_currentFrameSlot{0};
			double m_lastUpdateTime{-1.0};
			mutable std::vector< Selection > m_selections;
			std::atomic_bool m_surfaceReady{false};
	};
}
