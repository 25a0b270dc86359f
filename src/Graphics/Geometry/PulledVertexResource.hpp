#pragma once

#include <cstdint>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "Interface.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief A geometry without vertex or index buffer: a draw gives only a vertex count and a topology, and the owner's
	 * shaders make the vertices (beams, paths). Messages go under "PulledVertexResource".
	 */
	class PulledVertexResource final : public Interface
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("PulledVertexResource");
			static constexpr uint8_t Complexity{0};

			/** @brief TriangleStrip, no vertex, not created. */
			PulledVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief TriangleStrip and 0 vertices. */
			bool load () override;

			/** @brief Refused without entering the loading steps: the owner builds the geometry. */
			bool load (const Json::Value & data) override;

			/** @brief Stores the topology and the vertex count. */
			bool load (Topology topology, uint32_t vertexCount);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			[[nodiscard]]
			bool isCreated () const noexcept override { return m_created; }

			[[nodiscard]]
			Topology topology () const noexcept override { return m_topology; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			/** @brief (0, vertex count) whatever the index. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t /*subGeometryIndex*/) const noexcept override { return {0, m_vertexCount}; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_boundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_boundingSphere; }

			[[nodiscard]]
			const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return nullptr; }

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return nullptr; }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return false; }

			/** @brief Marks the geometry created; nothing is allocated. */
			bool createOnHardware (Vulkan::TransferManager & /*transferManager*/) override { m_created = true; return true; }

			/** @brief Nothing to publish: true. */
			bool updateVideoMemory () override { return true; }

			void destroyFromHardware (bool /*clearLocalData*/) override { m_created = false; }

			[[nodiscard]]
			uint32_t vertexCount () const noexcept { return m_vertexCount; }

		private:

			Box m_boundingBox{Shape::emptyBox()};
			Sphere m_boundingSphere{};
			uint32_t m_vertexCount{0};
			Topology m_topology{Topology::TriangleStrip};
			bool m_created{false};
	};
}
