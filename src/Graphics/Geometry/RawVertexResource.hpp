#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "Base/Math/Vector.hpp"
#include "Interface.hpp"

namespace Ovl::Graphics::Geometry
{
	/** @brief How raw vertices are drawn and bounded: the topology and, optionally, two opposite corners of the box. */
	struct RawGeometryOptions
	{
		Topology topology{Topology::TriangleList};
		std::optional< Base::Math::Vector< 3, float > > firstCorner;
		std::optional< Base::Math::Vector< 3, float > > secondCorner;
	};

	/**
	 * @brief The common part of the raw geometries: float arrays from code go to the GPU at load, through the renderer of
	 * the service provider, with their bounding volumes. No default, file or JSON form. Every count is checked against
	 * the arrays before anything is allocated.
	 */
	class RawGeometryBase : public Interface
	{
		public:

			/** @brief Refused (traced): raw geometries are built by code. */
			bool load () override;

			/** @brief Refused (traced). */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused (traced). */
			bool load (const Json::Value & data) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			[[nodiscard]]
			Topology topology () const noexcept override { return m_topology; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override { return 1; }

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_boundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_boundingSphere; }

			[[nodiscard]]
			const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return m_vertexBufferObject.get(); }

			/** @brief True when the load made the buffers; otherwise "No data available ! ..." and false. */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			/** @brief Refused: raw data is not rewritten in video memory. */
			bool updateVideoMemory () override;

			void destroyFromHardware (bool clearLocalData) override;

			/** @brief The box between two corners (per axis the larger is the maximum) and the sphere around its centre reaching secondCorner. */
			static void computeBoundingVolumes (Box & box, Sphere & sphere, const Base::Math::Vector< 3, float > & firstCorner, const Base::Math::Vector< 3, float > & secondCorner) noexcept;

			/** @brief The box over the first three floats of each vertex and the sphere around its centre reaching the farthest vertex. */
			static void computeBoundingVolumes (Box & box, Sphere & sphere, std::span< const float > vertexData, uint32_t vertexCount, uint32_t vertexElementCount) noexcept;

		protected:

			RawGeometryBase (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

			/* The checks of an interleaved load; false (traced) when they fail. */
			bool checkInterleaved (std::span< const float > vertexAttributes, uint32_t vertexElementCount) const;

			/* The checks of a structured load and the interleaving; the flags gain what is given. Empty (traced) when they fail. */
			std::optional< std::vector< float > > interleave (std::span< const float > positions, std::span< const float > normals, std::span< const float > textureCoordinates, std::span< const float > colors, uint32_t & elementCount, bool indexed, bool hasIndices);

			/* Topology, bounding volumes, vertex buffer and, with indices, index buffer. */
			bool uploadToGPU (std::span< const float > vertexData, uint32_t vertexCount, uint32_t vertexElementCount, std::span< const uint32_t > indices, const RawGeometryOptions & options);

			/* Whether every buffer the class needs exists and is created. */
			[[nodiscard]]
			virtual bool buffersCreated () const noexcept = 0;

			std::unique_ptr< Vulkan::VertexBufferObject > m_vertexBufferObject;
			std::unique_ptr< Vulkan::IndexBufferObject > m_indexBufferObject;
			Box m_boundingBox{Shape::emptyBox()};
			Sphere m_boundingSphere{};
			Topology m_topology{Topology::TriangleList};
	};

	/** @brief Raw float vertices drawn without indices. Messages go under "RawVertexResource". */
	class RawVertexResource final : public RawGeometryBase
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("RawVertexResource");
			static constexpr uint8_t Complexity{1};

			RawVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			~RawVertexResource () override;

			using RawGeometryBase::load;

			/** @brief Interleaved vertices laid out as the construction flags say; false (traced) for inconsistent counts. Needs the renderer. */
			bool load (std::span< const float > vertexAttributes, uint32_t vertexElementCount, const RawGeometryOptions & options);

			/** @brief Separate arrays (normals, coordinates and colours may be empty); the flags gain what is given. */
			bool load (std::span< const float > positions, std::span< const float > normals, std::span< const float > textureCoordinates, std::span< const float > colors, const RawGeometryOptions & options);

			[[nodiscard]]
			bool isCreated () const noexcept override { return this->buffersCreated(); }

			/** @brief (0, vertex count), or (0, 0) without a buffer, whatever the index. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept override;

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return nullptr; }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return false; }

		protected:

			[[nodiscard]]
			bool buffersCreated () const noexcept override;
	};

	/** @brief Raw float vertices drawn through 32-bit indices, each checked against the vertices. Messages go under "RawIndexedVertexResource". */
	class RawIndexedVertexResource final : public RawGeometryBase
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("RawIndexedVertexResource");
			static constexpr uint8_t Complexity{1};

			RawIndexedVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			~RawIndexedVertexResource () override;

			using RawGeometryBase::load;

			/** @brief Interleaved vertices and indices; false (traced) for inconsistent counts or an index past the vertices. */
			bool load (std::span< const float > vertexAttributes, uint32_t vertexElementCount, std::span< const uint32_t > indices, const RawGeometryOptions & options);

			/** @brief Separate arrays and indices; the flags gain what is given. */
			bool load (std::span< const float > positions, std::span< const uint32_t > indices, std::span< const float > normals, std::span< const float > textureCoordinates, std::span< const float > colors, const RawGeometryOptions & options);

			[[nodiscard]]
			bool isCreated () const noexcept override { return this->buffersCreated(); }

			/** @brief (0, index count), or (0, 0) without an index buffer, whatever the index. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept override;

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return m_indexBufferObject.get(); }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return true; }

		protected:

			[[nodiscard]]
			bool buffersCreated () const noexcept override;
	};
}
