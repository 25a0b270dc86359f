#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Base/FlagTrait.hpp"
#include "Base/Math/Space3D/Shapes.hpp"
#include "Base/Math/Vector.hpp"
#include "Base/VertexFactory/Grid.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "Graphics/Types.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Vulkan
{
	class AccelerationStructure;
	class DescriptorSet;
	class IndexBufferObject;
	class TransferManager;
	class VertexBufferObject;
}

namespace Ovl::Graphics
{
	class Frustum;
	class Renderer;
}

namespace Ovl::Graphics::Geometry
{
	/** @brief The geometry flags: what the interleaved vertex buffer holds, in this order, and how it is drawn. */
	enum GeometryFlagBits : uint32_t
	{
		EnableNormal = 0x1,
		EnableTangentSpace = 0x2,
		EnablePrimaryTextureCoordinates = 0x4,
		EnableSecondaryTextureCoordinates = 0x8,
		EnableVertexColor = 0x10,
		EnableInfluence = 0x20,
		EnableWeight = 0x40,
		Enable3DPrimaryTextureCoordinates = 0x80,
		Enable3DSecondaryTextureCoordinates = 0x100,
		EnableDynamicVertexBuffer = 0x200,
		EnableAbsolutePosition = 0x400,
		EnablePrimitiveRestart = 0x800,
		EnableHeightfieldSurface = 0x1000,
		EnableMeshShadingSurface = 0x2000,
		EnableOceanSurface = 0x4000
	};

	/** @brief The bits of the flag word that describe the geometry (the resource system keeps its own bits above). */
	constexpr uint32_t GeometryFlagsMask{0x7FFF};

	/** @brief One line per flag: its name, " : " and "yes" or "no". */
	[[nodiscard]]
	std::string getFlagsString (uint32_t flags);

	/**
	 * @brief The floats per vertex of the layout the flags describe: position 3, tangent space 9 or normal 3, 2 or 3 per
	 * texture-coordinate set, 4 each for colour, influences and weights. Between 3 and 30.
	 */
	[[nodiscard]]
	constexpr uint32_t
	getElementCountFromFlags (uint32_t flags) noexcept
	{
		const auto has = [flags] (uint32_t bit) { return (flags & bit) != 0; };

		uint32_t count = 3;
		count += has(EnableTangentSpace) ? 9U : (has(EnableNormal) ? 3U : 0U);
		count += has(EnablePrimaryTextureCoordinates) ? (has(Enable3DPrimaryTextureCoordinates) ? 3U : 2U) : 0U;
		count += has(EnableSecondaryTextureCoordinates) ? (has(Enable3DSecondaryTextureCoordinates) ? 3U : 2U) : 0U;
		count += has(EnableVertexColor) ? 4U : 0U;
		count += has(EnableInfluence) ? 4U : 0U;
		count += has(EnableWeight) ? 4U : 0U;

		return count;
	}

	/** @brief The vertex-factory attribute formats that write and read a geometry's interleaved vertices. */
	struct ShapeVertexFormat
	{
		Base::VertexFactory::NormalType normal{Base::VertexFactory::NormalType::None};
		Base::VertexFactory::TextureCoordinatesType primaryTextureCoordinates{Base::VertexFactory::TextureCoordinatesType::None};
		Base::VertexFactory::VertexColorType vertexColor{Base::VertexFactory::VertexColorType::None};
		Base::VertexFactory::SkeletalAnimationType skeletalAnimation{Base::VertexFactory::SkeletalAnimationType::None};
		Base::VertexFactory::TextureCoordinatesType secondaryTextureCoordinates{Base::VertexFactory::TextureCoordinatesType::None};
	};

	/**
	 * @brief The attribute formats the flags select: tangent space or normal, 2 or 3 primary and secondary coordinates,
	 * RGBA colour, and (only when skeletal is true and both EnableInfluence and EnableWeight are set) four influences and weights.
	 */
	[[nodiscard]]
	constexpr ShapeVertexFormat
	getShapeVertexFormat (uint32_t flags, bool skeletal) noexcept
	{
		using namespace Base::VertexFactory;

		const auto has = [flags] (uint32_t bit) { return (flags & bit) != 0; };
		const auto coordinates = [&has] (uint32_t enable, uint32_t threeD) {
			return !has(enable) ? TextureCoordinatesType::None : (has(threeD) ? TextureCoordinatesType::UVW : TextureCoordinatesType::UV);
		};

		ShapeVertexFormat format;
		format.normal = has(EnableTangentSpace) ? NormalType::TangentSpace : (has(EnableNormal) ? NormalType::Normal : NormalType::None);
		format.primaryTextureCoordinates = coordinates(EnablePrimaryTextureCoordinates, Enable3DPrimaryTextureCoordinates);
		format.vertexColor = has(EnableVertexColor) ? VertexColorType::RGBA : VertexColorType::None;
		format.skeletalAnimation = skeletal && has(EnableInfluence) && has(EnableWeight) ? SkeletalAnimationType::FourInfluencesAndWeights : SkeletalAnimationType::None;
		format.secondaryTextureCoordinates = coordinates(EnableSecondaryTextureCoordinates, Enable3DSecondaryTextureCoordinates);

		return format;
	}

	/** @brief One range of a geometry drawn with its own material layer: first index and index count (or first vertex and vertex count). */
	class SubGeometry final : public Base::FlagTrait< uint32_t >
	{
		public:

			SubGeometry (uint32_t offset, uint32_t length, uint32_t flags = 0) noexcept : FlagTrait{flags}, m_offset{offset}, m_length{length} { }

			SubGeometry (const SubGeometry & copy) noexcept : FlagTrait{copy.flags()}, m_offset{copy.m_offset}, m_length{copy.m_length} { }

			SubGeometry &
			operator= (const SubGeometry & copy) noexcept
			{
				this->disableFlag(~0U);
				this->enableFlag(copy.flags());
				m_offset = copy.m_offset;
				m_length = copy.m_length;

				return *this;
			}

			SubGeometry (SubGeometry && other) noexcept : SubGeometry{static_cast< const SubGeometry & >(other)} { }

			SubGeometry & operator= (SubGeometry && other) noexcept { return *this = static_cast< const SubGeometry & >(other); }

			~SubGeometry () override = default;

			[[nodiscard]]
			uint32_t offset () const noexcept { return m_offset; }

			[[nodiscard]]
			uint32_t length () const noexcept { return m_length; }

		private:

			uint32_t m_offset;
			uint32_t m_length;
	};

	/** @brief A surface drawn by mesh shading: a grid of cells launched as cellCountX × cellCountZ task groups. */
	struct MeshShadingSurface
	{
		float originX{0.0F};
		float originZ{0.0F};
		float cellSize{1.0F};
		float textureCoordinateScale{1.0F};
		uint32_t cellCountX{0};
		uint32_t cellCountZ{0};
	};

	/**
	 * @brief The base of every geometry resource: what the command buffers draw (buffers, topology, sub-geometry
	 * ranges, bounds), the upload once the dependencies are loaded, the bottom-level ray-tracing structure and the
	 * optional families (mesh-shading surfaces, adaptive draw calls, dedicated ray-tracing buffers).
	 * @note Loads run on resource workers; the upload runs where the resource system completes the load; GPU objects that
	 * are replaced or destroyed go through the renderer's deferred destructor. Messages go under "GeometryInterface".
	 */
	class Interface : public Resources::ResourceTrait
	{
		public:

			static constexpr auto TracerTag{"GeometryInterface"};

			using Shape = Base::VertexFactory::Shape< float, uint32_t >;
			using Grid = Base::VertexFactory::Grid< float, uint32_t >;
			using Box = Base::Math::Space3D::AACuboid< float >;
			using Sphere = Base::Math::Space3D::Sphere< float >;

			Interface (const Interface & copy) = delete;
			Interface (Interface && other) = delete;
			Interface & operator= (const Interface & copy) = delete;
			Interface & operator= (Interface && other) = delete;

			/** @brief Retires the ray-tracing structure and its index buffer through the deferred destructor. */
			~Interface () override;

			/* Resource system. */

			/** @brief Sends the geometry to video memory (when not there yet) and builds its ray-tracing structure. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/* Mesh-shading surfaces. */

			/** @brief The surface drawn by mesh shading; null for a geometry drawn from buffers. */
			[[nodiscard]]
			virtual const MeshShadingSurface * meshShadingSurface () const { return nullptr; }

			/** @brief The surface for a camera position: a copy of meshShadingSurface(), empty without one. */
			[[nodiscard]]
			virtual std::optional< MeshShadingSurface > meshShadingSurfaceFor (const Base::Math::Vector< 3, float > & cameraPosition) const;

			/** @brief The descriptor set of the surface's data; null without one. */
			[[nodiscard]]
			virtual const Vulkan::DescriptorSet * surfaceDescriptorSet () const noexcept { return nullptr; }

			/**
			 * @brief Refreshes the synthesized surface (terrain detail window, ocean) for a camera position, in the frame
			 * slot's region. Rendering thread; false on failure. Geometries without such a surface answer true.
			 */
			virtual bool updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & /*cameraPosition*/, uint32_t /*frameIndex*/) { return true; }

			/** @brief Notes the frame at which the surface was drawn (a surface drawn for another geometry notes it there). Rendering thread. */
			virtual void markSurfaceDrawn (uint64_t frame) const noexcept { m_surfaceDrawnFrame.store(frame, std::memory_order_release); }

			/** @brief The frame at which the surface was last drawn (0 before any draw). */
			[[nodiscard]]
			uint64_t surfaceDrawnFrame () const noexcept { return m_surfaceDrawnFrame.load(std::memory_order_acquire); }

			/** @brief The frame of the last surface refresh, written by the renderer (for a surface drawn for another geometry, that geometry's). */
			[[nodiscard]]
			virtual uint64_t surfaceUpdatedFrame () const noexcept { return m_surfaceUpdatedFrame.load(std::memory_order_acquire); }

			/** @brief Notes the frame of a surface refresh. Rendering thread. */
			void setSurfaceUpdatedFrame (uint64_t frame) const noexcept { m_surfaceUpdatedFrame.store(frame, std::memory_order_release); }

			/* Dedicated ray-tracing buffers. */

			/** @brief A vertex buffer made for the ray-tracing structure only; null when the drawn one serves. */
			[[nodiscard]]
			virtual const Vulkan::VertexBufferObject * dedicatedRTVertexBufferObject () const noexcept { return nullptr; }

			/** @brief The index buffer that goes with the dedicated vertex buffer. */
			[[nodiscard]]
			virtual const Vulkan::IndexBufferObject * dedicatedRTIndexBufferObject () const noexcept { return nullptr; }

			/** @brief The geometry flags of the dedicated vertex buffer. */
			[[nodiscard]]
			virtual uint32_t dedicatedRTVertexFlags () const noexcept { return 0; }

			/* What every geometry answers. */

			/** @brief Whether the geometry's buffers exist on the GPU. */
			[[nodiscard]]
			virtual bool isCreated () const noexcept = 0;

			/** @brief How the vertices are assembled. */
			[[nodiscard]]
			virtual Topology topology () const noexcept = 0;

			/** @brief The number of sub-geometries; 1 for a geometry drawn as one range. */
			[[nodiscard]]
			virtual uint32_t subGeometryCount () const noexcept = 0;

			/** @brief The range of one sub-geometry: first element and element count (indices, or vertices when not indexed). */
			[[nodiscard]]
			virtual std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept = 0;

			[[nodiscard]]
			virtual const Box & boundingBox () const noexcept = 0;

			[[nodiscard]]
			virtual const Sphere & boundingSphere () const noexcept = 0;

			/** @brief The vertex buffer object; null when the geometry has none (vertices generated in the shaders). */
			[[nodiscard]]
			virtual const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept = 0;

			/** @brief The index buffer object; null when the geometry has none. */
			[[nodiscard]]
			virtual const Vulkan::IndexBufferObject * indexBufferObject () const noexcept = 0;

			/** @brief Whether the geometry is drawn through its index buffer. */
			[[nodiscard]]
			virtual bool useIndexBuffer () const noexcept = 0;

			/** @brief Makes the GPU buffers from the local data; false (traced) on failure. The thread that completes the load. */
			virtual bool createOnHardware (Vulkan::TransferManager & transferManager) = 0;

			/** @brief Publishes the vertex data staged by another thread. Rendering thread; false when the upload failed. */
			virtual bool updateVideoMemory () = 0;

			/** @brief Retires the GPU buffers through the deferred destructor; with clearLocalData also the flags and the CPU data. */
			virtual void destroyFromHardware (bool clearLocalData) = 0;

			/* Adaptive level of detail. */

			[[nodiscard]]
			virtual bool isAdaptiveLOD () const noexcept { return false; }

			/** @brief Chooses the draw calls for a camera; the frustum and the frame may be null. */
			virtual void prepareAdaptiveRendering (const Base::Math::Vector< 3, float > & /*cameraPosition*/, const Frustum * /*frustum*/, const uint64_t * /*frame*/) const { }

			[[nodiscard]]
			virtual uint32_t getAdaptiveDrawCallCount () const noexcept { return 1; }

			/** @brief The range of an adaptive draw call; subGeometryRange(0) by default, whatever the index. */
			[[nodiscard]]
			virtual std::array< uint32_t, 2 > getAdaptiveDrawCallRange (uint32_t /*index*/) const noexcept { return this->subGeometryRange(0); }

			/** @brief The four floats pushed before an adaptive draw call. */
			[[nodiscard]]
			virtual std::array< float, 4 > getAdaptiveDrawCallConstants (uint32_t /*index*/) const noexcept { return {0.0F, 0.0F, 0.0F, 0.0F}; }

			[[nodiscard]]
			virtual uint32_t getStitchingDrawCallCount () const noexcept { return 0; }

			[[nodiscard]]
			virtual std::array< uint32_t, 2 > getStitchingDrawCallRange (uint32_t /*index*/) const noexcept { return {0, 0}; }

			/** @brief A triangle list over the strip for the ray-tracing structure; empty for geometries that need none. */
			[[nodiscard]]
			virtual std::vector< uint32_t > generateTriangleListIndicesForRT () const { return {}; }

			/* Sub-geometry lists. */

			/** @brief With a length, empties the list and adds (0, length); without, leaves the list. Answers length != 0. */
			static bool buildSubGeometries (std::vector< SubGeometry > & subGeometries, uint32_t length);

			/**
			 * @brief With triangles, empties the list and, for two groups or more, adds one range per group (3 × first triangle,
			 * 3 × triangle count). Answers whether the shape has triangles.
			 */
			static bool buildSubGeometries (std::vector< SubGeometry > & subGeometries, const Shape & shape);

			/** @brief With points, empties the list (a grid is one range). Answers whether the grid has points. */
			static bool buildSubGeometries (std::vector< SubGeometry > & subGeometries, const Grid & grid);

			/* Ray tracing. */

			/** @brief (Re)builds the bottom-level structure; nothing without ray tracing, for other topologies or skinned geometry. */
			void buildAccelerationStructure ();

			/** @brief The bottom-level structure; null when none was built. */
			[[nodiscard]]
			const Vulkan::AccelerationStructure * accelerationStructure () const noexcept { return m_blas.get(); }

			/**
			 * @brief The 32-bit triangle-list index buffer the bottom-level structure was built over when the geometry's own
			 * could not serve (strips, or no index buffer); null otherwise or before a build. Rendering thread.
			 */
			[[nodiscard]]
			const Vulkan::IndexBufferObject * rtIndexBufferObject () const noexcept { return m_rtIndexBuffer.get(); }

			/** @brief The first index of each entry of the bottom-level structure, in entry order. */
			[[nodiscard]]
			const std::vector< uint32_t > & blasGeometryFirstIndices () const noexcept { return m_blasFirstIndices; }

			/** @brief Whether the ray-tracing vertex data changed after the structure was built. */
			[[nodiscard]]
			bool isBLASStale () const noexcept { return m_blasStale.load(std::memory_order_acquire); }

			void markBLASStale () noexcept { m_blasStale.store(true, std::memory_order_release); }

		protected:

			Interface (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

			/** @brief The renderer reached through the service provider; null when none is attached. */
			[[nodiscard]]
			Renderer * renderer () const noexcept;

			/**
			 * @brief A device-local vertex buffer filled with the vertices through the transfer manager; null when the array does
			 * not hold exactly vertexCount × vertexElementCount floats, a count is 0, or the creation or the upload fails.
			 */
			[[nodiscard]]
			static std::unique_ptr< Vulkan::VertexBufferObject > makeVertexBuffer (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount);

			/** @brief A device-local index buffer filled with the indices; null for no index, more than 2^32 - 1, or a failure. */
			[[nodiscard]]
			static std::unique_ptr< Vulkan::IndexBufferObject > makeIndexBuffer (Vulkan::TransferManager & transferManager, std::span< const uint32_t > indices);

			/**
			 * @brief The buffers of the patch mesh an adaptive surface draws at every scale (a CDLOD terrain, an ocean): the
			 * vertices (vertexCount × vertexElementCount floats) and the indices. False, traced under the class label,
			 * with neither buffer kept (a vertex buffer made before a refused index buffer is retired).
			 */
			[[nodiscard]]
			bool createPatchMesh (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount, std::span< const uint32_t > indices, std::unique_ptr< Vulkan::VertexBufferObject > & vertexBuffer, std::unique_ptr< Vulkan::IndexBufferObject > & indexBuffer) const;

			/** @brief The position of the first index that names no vertex below vertexCount; the size of the list when all do. */
			[[nodiscard]]
			static size_t findIndexPastVertices (std::span< const uint32_t > indices, uint32_t vertexCount) noexcept;

			/** @brief Hands an object to the renderer's deferred destructor (freed at once without a renderer). */
			void retire (std::shared_ptr< void > object) const;

			/** @brief Retires an owned object, if any, leaving the pointer empty. */
			template< typename object_t >
			void
			retire (std::unique_ptr< object_t > & object) const
			{
				if ( object != nullptr )
				{
					this->retire(std::shared_ptr< object_t >{std::move(object)});
				}
			}

		private:

			std::unique_ptr< Vulkan::AccelerationStructure > m_blas;
			std::unique_ptr< Vulkan::IndexBufferObject > m_rtIndexBuffer;
			std::vector< uint32_t > m_blasFirstIndices;
			std::atomic_bool m_blasStale{false};
			mutable std::atomic_uint64_t m_surfaceDrawnFrame{0};
			mutable std::atomic_uint64_t m_surfaceUpdatedFrame{0};
	};
}
