#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "Interface.hpp"

namespace Ovl::Graphics
{
	class ImageResource;
}

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief The geometry of a square height grid (grounds, seas, generated surfaces): every grid point once in an
	 * interleaved vertex buffer and one triangle strip per row of quads, each ended by the restart index 0xFFFFFFFF.
	 * The grid stays in memory. New heights staged from any thread are published at the next frame into new buffers;
	 * the buffers that frames in flight read are retired behind those frames, never rewritten.
	 * @note Messages go under "VertexGridResource".
	 */
	class VertexGridResource : public Interface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("VertexGridResource");
			static constexpr auto TracerTag{ClassId};
			static constexpr uint8_t Complexity{1};

			/** @brief The restart index that ends each strip. */
			static constexpr uint32_t RestartIndex{0xFFFFFFFF};

			/** @brief The largest division a JSON description may ask for. */
			static constexpr uint32_t MaximumDivision{4096};

			/** @brief Where vertex colours come from (written only with EnableVertexColor). */
			enum class VertexColorMode : uint8_t
			{
				Fixed = 0,
				Image = 1,
				Random = 2,
				FromCoordinates = 3
			};

			/** @brief An empty grid; colours random. Strips need EnablePrimitiveRestart in the flags. */
			VertexGridResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = EnablePrimitiveRestart) noexcept;

			/** @brief Retires the buffers (destroyFromHardware(true)). */
			~VertexGridResource () override;

			/** @brief The default grid: 500 × 500 quads over 1000 units, flat, UV multiplier 500. */
			bool load () override;

			/** @brief A description {"Division" (≤ 4096), "Size", "UVMultiplier"}; a division above the maximum fails the load. */
			bool load (const Json::Value & data) override;

			/** @brief A flat grid of that size and division; a multiplier of 0 or less keeps the grid's own. */
			bool load (float size, uint32_t division, float uvMultiplier);

			/** @brief A copy of a grid; a grid without points fails ("The grid geometry is invalid!"). */
			bool load (const Grid & grid);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			Topology topology () const noexcept override { return Topology::TriangleStrip; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			/** @brief (0, index count) whatever the index. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept override;

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_localData.boundingBox(); }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_localData.boundingSphere(); }

			[[nodiscard]]
			const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return m_vertexBufferObject.get(); }

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return m_indexBufferObject.get(); }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return true; }

			/** @brief Uploads the grid; a second call on a created geometry warns and answers true. */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			/**
			 * @brief Publishes a grid staged by stageGrid() into new buffers and retires the previous ones through the deferred
			 * destructor (frames in flight keep reading them). Without a staged grid: a warning, true. Rendering thread.
			 */
			bool updateVideoMemory () override;

			/** @brief Retires the buffers; with clearLocalData also empties the grid and leaves only EnablePrimitiveRestart. */
			void destroyFromHardware (bool clearLocalData) override;

			/** @brief The strips as a triangle list (2 Q² triangles), for the ray-tracing structure; empty on failure. */
			[[nodiscard]]
			std::vector< uint32_t > generateTriangleListIndicesForRT () const override;

			/**
			 * @brief Stages new heights (a grid of the same point count) for the next frame and asks the renderer to publish
			 * them. Any thread; false (traced) for a grid of another size, or before creation.
			 */
			bool stageGrid (Grid grid);

			/** @brief Uniform vertex colours. Before creation only ("Vertex color must be enabled before loading the data !"). */
			void enableVertexColor (const Base::Math::Vector< 4, float > & color);

			/** @brief Colours from an image's pixel under each point's texture coordinates. Before creation only. */
			void enableVertexColor (const std::shared_ptr< ImageResource > & image);

			void enableVertexColorRandom ();

			void enableVertexColorFromCoords ();

			[[nodiscard]]
			VertexColorMode vertexColorMode () const noexcept { return m_vertexColorMode; }

			/**
			 * @brief Fills the arrays: every grid point once (P² vertices of elementCount floats) and one strip per row of quads
			 * ended by the restart index (Q × (2P + 1) indices). False (traced) for a grid without points.
			 */
			bool generateGPUBuffers (std::vector< float > & vertices, uint32_t elementCount, std::vector< uint32_t > & indices) const;

			/** @brief Appends the vertex of a grid point and answers its vertex index. */
			uint32_t addVertexToBuffer (size_t pointIndex, std::vector< float > & vertices, uint32_t elementCount) const;

			/** @brief The grid. */
			[[nodiscard]]
			const Grid & localData () const noexcept { return m_localData; }

		private:

			/* Makes both buffers from the grid; the previous ones are retired only once the new ones exist. */
			bool uploadGrid (Vulkan::TransferManager & transferManager);

			/* Whether a colour choice comes too late (traced). */
			bool colorChoiceTooLate () const;

			std::unique_ptr< Vulkan::VertexBufferObject > m_vertexBufferObject;
			std::unique_ptr< Vulkan::IndexBufferObject > m_indexBufferObject;
			Grid m_localData;
			VertexColorMode m_vertexColorMode{VertexColorMode::Random};
			Base::Math::Vector< 4, float > m_vertexColor{0.0F, 0.0F, 0.0F, 1.0F};
			std::shared_ptr< ImageResource > m_vertexColorImage;
			mutable std::mutex m_stagingLock;
			std::optional< Grid > m_stagedGrid;
			std::atomic_uint32_t m_publishedPointCount{0};
	};

	/**
	 * @brief A vertex grid drawn by mesh shading: one surface of cells × cells task groups covering the whole grid, the
	 * cell count chosen so that cells come close to the target cell size.
	 */
	class DisplacedGridResource final : public VertexGridResource
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("DisplacedGridResource", VertexGridResource);

			/** @brief A target cell size that is not above 0 (NaN included) becomes 1; the flags gain EnableMeshShadingSurface. */
			DisplacedGridResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, float targetCellSize, uint32_t flags = EnablePrimitiveRestart) noexcept;

			/** @brief The surface over the whole grid, refreshed from the grid; null while the grid has no point. */
			[[nodiscard]]
			const MeshShadingSurface * meshShadingSurface () const override;

			[[nodiscard]]
			float targetCellSize () const noexcept { return m_targetCellSize; }

		private:

			mutable MeshShadingSurface m_surface{};
			float m_targetCellSize;
	};
}
