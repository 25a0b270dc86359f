#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "Base/Math/Vector.hpp"
#include "Base/NameableTrait.hpp"
#include "Graphics/Types.hpp"

namespace Ovl::Vulkan
{
	class IndexBufferObject;
	class VertexBufferObject;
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

	/** @brief One line per flag: its name, " : " and "yes" or "no". */
	[[nodiscard]]
	std::string getFlagsString (uint32_t flags);

	/** @brief A geometry as the command buffers draw it: its vertex and index buffers and its sub-geometry ranges. */
	class Interface : public Base::NameableTrait
	{
		public:

			Interface (const Interface & copy) = delete;
			Interface (Interface && other) = delete;
			Interface & operator= (const Interface & copy) = delete;
			Interface & operator= (Interface && other) = delete;

			~Interface () override = default;

			/** @brief How the vertices are assembled. */
			[[nodiscard]]
			virtual Topology topology () const noexcept = 0;

			/** @brief The geometry flags (GeometryFlagBits). */
			[[nodiscard]]
			virtual uint32_t flags () const noexcept = 0;

			/** @brief The vertex buffer object; null when the geometry has none (vertices generated in the shaders). */
			[[nodiscard]]
			virtual const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept = 0;

			/** @brief The index buffer object; null when the geometry has none. */
			[[nodiscard]]
			virtual const Vulkan::IndexBufferObject * indexBufferObject () const noexcept = 0;

			/** @brief Whether the geometry is drawn through its index buffer. */
			[[nodiscard]]
			virtual bool useIndexBuffer () const noexcept = 0;

			/** @brief The range of one sub-geometry: first element and element count (indices, or vertices when not indexed). */
			[[nodiscard]]
			virtual std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept = 0;

			/** @brief Whether the geometry's buffers exist on the GPU. */
			[[nodiscard]]
			virtual bool isCreated () const noexcept = 0;

			/** @brief Publishes the vertex data staged by another thread. Rendering thread; false when the upload failed. */
			virtual bool updateVideoMemory () = 0;

			/**
			 * @brief Refreshes the synthesized surface (terrain detail window, ocean) for a camera position, in the frame
			 * slot's region. Rendering thread; false on failure. Geometries without such a surface answer true.
			 */
			virtual bool updateSurfaceVideoMemory (const Base::Math::Vector< 3, float > & cameraPosition, uint32_t frameIndex) = 0;

			/** @brief Notes the frame at which the surface was drawn. Rendering thread. */
			void markSurfaceDrawn (uint64_t frame) noexcept { m_surfaceDrawnFrame.store(frame, std::memory_order_release); }

			/** @brief The frame at which the surface was last drawn (0 before any draw). */
			[[nodiscard]]
			uint64_t surfaceDrawnFrame () const noexcept { return m_surfaceDrawnFrame.load(std::memory_order_acquire); }

			/** @brief The frame of the last surface refresh, written by the renderer. */
			[[nodiscard]]
			uint64_t surfaceUpdatedFrame () const noexcept { return m_surfaceUpdatedFrame.load(std::memory_order_acquire); }

			/** @brief Notes the frame of a surface refresh. Rendering thread. */
			void setSurfaceUpdatedFrame (uint64_t frame) noexcept { m_surfaceUpdatedFrame.store(frame, std::memory_order_release); }

		protected:

			explicit Interface (std::string name) noexcept : NameableTrait{std::move(name)} { }

		private:

			std::atomic_uint64_t m_surfaceDrawnFrame{0};
			std::atomic_uint64_t m_surfaceUpdatedFrame{0};
	};
}
