#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/Math/Vector.hpp"
#include "Graphics/Material/RTMaterialData.hpp"
#include "RenderBatch.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"

namespace Ovl::Vulkan
{
	class AccelerationStructure;
	class DeferredDestructor;
	class Device;
	class ShaderStorageBufferObject;
	class TextureInterface;
}

namespace Ovl::Graphics
{
	class SkinnedGeometryProcessor;

	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}

	namespace RenderableInstance
	{
		class Abstract;
	}
}

namespace Ovl::Scenes
{
	class BindlessTextureSet;

	/** @brief The bottom-level structure an instance is traced through, as the addressing chooses it (SceneMetaData::BLASChoice). */
	struct SceneMetaDataBLASChoice
	{
		uint64_t blasAddress{0};
		/** @brief A skinned instance's own structure: its vertices come from its posed mirror. */
		bool skinned{false};
		uint64_t skinnedVertexAddress{0};
		/** @brief The first index of each entry of the structure, in entry order (its sub-geometries). */
		std::vector< uint32_t > firstIndices;
	};

	/**
	 * @brief Where the ray-tracing walk takes its device addresses and its top-level builds from (SceneMetaData::Addressing):
	 * by default the builder's (the geometry's structure, built when missing or stale; a skinned instance's refittable
	 * one); a test gives its own to check the tables without a builder. Declared outside SceneMetaData so that the scene
	 * header names it without the metadata's.
	 */
	struct SceneMetaDataAddressing
	{
		/** @brief Fills the choice (its first-index list emptied first); false skips the batch. */
		std::function< bool (Graphics::RenderableInstance::Abstract & instance, const Graphics::Geometry::Interface & geometry, SceneMetaDataBLASChoice & choice) > chooseBLAS;
		/** @brief The device address of a buffer, 0 for none. */
		std::function< uint64_t (VkBuffer buffer) > bufferAddress;
		/** @brief A full build of a new top-level structure over the instances; null on failure. */
		std::function< std::unique_ptr< Vulkan::TLASBuildRequest > (std::span< const Vulkan::TLASInstanceInput > instances) > prepareTLAS;
	};

	/**
	 * @brief The record a ray query reads for one instance of the top-level structure (three uvec4 of "meshEntries",
	 * selected by the instance custom index): its vertex and 32-bit index buffers, its vertex layout and its rows of
	 * sub-geometries.
	 */
	struct GPUMeshMetaData
	{
		uint64_t vertexBufferAddress{0};
		uint64_t indexBufferAddress{0};
		/** @brief Bytes per vertex, 0 without vertex buffer. */
		uint32_t vertexStride{0};
		uint32_t textureCoordinatesOffset{0};
		uint32_t normalOffset{0};
		uint32_t subGeometryCount{1};
		uint32_t firstSubGeometryRow{0};
		std::array< uint32_t, 3 > padding{};
	};

	/** @brief One sub-geometry row ("subGeometries", uvec2): its first index in the shared index buffer and its material. */
	struct GPUSubGeometryData
	{
		uint32_t firstIndex{0};
		uint32_t materialIndex{0};
	};

	static_assert(sizeof(GPUMeshMetaData) == 48 && sizeof(GPUSubGeometryData) == 8);
	static_assert(sizeof(Vulkan::TLASInstanceInput) == 72);

	/**
	 * @brief What ray queries read each frame: the top-level acceleration structure over the drawn geometries' bottom-level
	 * ones, and the mesh, material and sub-geometry tables that lead from a hit to its vertices and material.
	 * @note Rendering thread only, no lock. Without an acceleration-structure builder (ray tracing off) every operation
	 * does nothing. The previous structure, unconsumed build requests and, at destruction, the per-frame buffers go
	 * through the deferred destructor (released at once without one).
	 */
	class SceneMetaData final
	{
		public:

			static constexpr auto ClassId{"SceneMetaData"};

			/* The collection limits: every list stays within its frame buffer. */
			static constexpr uint32_t MaxMeshRecords{4096};
			static constexpr uint32_t MaxMaterials{1024};
			static constexpr uint32_t MaxSubGeometryRows{16384};
			static constexpr uint64_t MeshMetaDataBytes{MaxMeshRecords * sizeof(GPUMeshMetaData)};
			static constexpr uint64_t MaterialDataBytes{MaxMaterials * sizeof(Graphics::Material::GPURTMaterialData)};
			static constexpr uint64_t SubGeometryDataBytes{MaxSubGeometryRows * sizeof(GPUSubGeometryData)};

			/* The geometry-instance flags of an instance record. */
			static constexpr uint32_t TriangleFacingCullDisable{0x1};
			static constexpr uint32_t ForceNoOpaque{0x8};

			using BLASChoice = SceneMetaDataBLASChoice;
			using Addressing = SceneMetaDataAddressing;

			/** @brief Ray tracing on with a builder, off with null. */
			SceneMetaData (std::shared_ptr< Vulkan::Device > device, Vulkan::AccelerationStructureBuilder * builder, Vulkan::DeferredDestructor * deferredDestructor) noexcept;

			/** @brief Ray tracing on through the given addressing, without a builder (nothing to record). */
			SceneMetaData (std::shared_ptr< Vulkan::Device > device, Addressing addressing, Vulkan::DeferredDestructor * deferredDestructor) noexcept;

			/**
			 * @brief Ray tracing on through the given addressing in place of the builder's, which is no longer used (nothing
			 * is recorded), or off when the addressing lacks an operation; the current structure and pending request are
			 * retired. Lets a device without ray tracing gather and walk the ray-tracing lists. Rendering thread, before the
			 * first rebuild or between two frames.
			 */
			void useAddressing (Addressing addressing) noexcept;

			SceneMetaData (const SceneMetaData & copy) = delete;
			SceneMetaData (SceneMetaData && other) = delete;
			SceneMetaData & operator= (const SceneMetaData & copy) = delete;
			SceneMetaData & operator= (SceneMetaData && other) = delete;

			/** @brief Hands the per-frame buffers, the structure and the pending request to the deferred destructor. */
			~SceneMetaData ();

			/**
			 * @brief Makes the mesh, material and sub-geometry buffers of each frame in flight. False with ray tracing off,
			 * or, traced, when one cannot be made (then no buffer is kept).
			 */
			bool initializePerFrameBuffers (uint32_t framesInFlight) noexcept;

			/**
			 * @brief Walks both ray-tracing lists into the tables, registers their materials' textures in the bindless set
			 * (when given), uploads the tables into the frame's buffers and prepares the frame's top-level build. Lists that
			 * yield no instance, or an upload that cannot be mapped (traced once), retire the current structure and prepare
			 * none: the frame has no structure rather than one whose custom indices point at stale records.
			 */
			void rebuild (const RenderBatch::List & first, const RenderBatch::List & second, BindlessTextureSet * bindlessTextures, uint32_t frameIndex, uint32_t readSlot, const Base::Math::Vector< 3, float > & cameraPosition);

			/**
			 * @brief Records the pending top-level build (after the skinned structures' refit when a processor is given),
			 * makes its structure current and retires the previous one. Nothing without a pending request or a builder.
			 */
			void recordTLASBuild (VkCommandBuffer commandBuffer, const Graphics::SkinnedGeometryProcessor * processor);

			/* Read accessors (rendering thread). */

			[[nodiscard]] Vulkan::AccelerationStructureBuilder * accelerationStructureBuilder () const noexcept { return m_accelerationStructureBuilder; }
			/** @brief Whether the scene gathers ray-tracing lists at all. */
			[[nodiscard]] bool isEnabled () const noexcept { return m_enabled; }
			/** @brief Null until a build was recorded, and after a frame retired it. */
			[[nodiscard]] const Vulkan::AccelerationStructure * topLevelAccelerationStructure () const noexcept { return m_topLevelAccelerationStructure.get(); }
			[[nodiscard]] bool hasPendingTLASBuild () const noexcept { return m_pendingTLASBuild != nullptr; }

			/** @brief A frame's buffers; null beyond the frames in flight or before initializePerFrameBuffers(). */
			[[nodiscard]] Vulkan::ShaderStorageBufferObject * meshMetaDataBuffer (uint32_t frameIndex) const noexcept;
			[[nodiscard]] Vulkan::ShaderStorageBufferObject * materialDataBuffer (uint32_t frameIndex) const noexcept;
			[[nodiscard]] Vulkan::ShaderStorageBufferObject * subGeometryBuffer (uint32_t frameIndex) const noexcept;

			/* The tables of the last rebuild. */
			[[nodiscard]] const std::vector< Vulkan::TLASInstanceInput > & instanceInputs () const noexcept { return m_instanceInputs; }
			[[nodiscard]] const std::vector< GPUMeshMetaData > & meshMetaData () const noexcept { return m_meshMetaData; }
			[[nodiscard]] const std::vector< GPUSubGeometryData > & subGeometries () const noexcept { return m_subGeometries; }
			[[nodiscard]] const std::vector< Graphics::Material::GPURTMaterialData > & materials () const noexcept { return m_materials; }

			/** @brief The texture-coordinate and normal byte offsets of a vertex with these geometry flags. */
			[[nodiscard]]
			static std::array< uint32_t, 2 > vertexAttributeOffsets (uint32_t vertexFlags) noexcept;

			/**
			 * @brief The three rows of a sprite's transform turned about the vertical axis toward the camera: the world
			 * matrix's first-column length as scale, its translation kept; facing (0, 1) straight above or below.
			 */
			[[nodiscard]]
			static std::array< float, 12 > spriteRows (const Base::Math::Matrix< 4, float > & world, const Base::Math::Vector< 3, float > & cameraPosition) noexcept;

		private:

			/** @brief Whether an addressing has its three operations. */
			[[nodiscard]]
			static bool isComplete (const Addressing & addressing) noexcept;

			/** @brief The builder's addressing. */
			[[nodiscard]]
			static Addressing builderAddressing (Vulkan::AccelerationStructureBuilder & builder);

			/** @brief Appends the instances of one list, stopping at the mesh or row limit. */
			void collect (const RenderBatch::List & list, uint32_t readSlot, const Base::Math::Vector< 3, float > & cameraPosition);

			/** @brief The material's index of the frame, added when new and there is room; 0 without room. */
			[[nodiscard]]
			uint32_t materialIndex (const Graphics::Material::Interface & material);

			/** @brief Writes the collected materials' texture indices and bits; releases the textures no longer used. */
			void registerTextures (BindlessTextureSet & bindlessTextures);

			/** @brief Copies the tables into the frame's buffers; false when a mapping failed. */
			[[nodiscard]]
			bool upload (uint32_t frameIndex) const noexcept;

			/** @brief Hands the pending request and the current structure over: the next frame has none. */
			void retireStructures () noexcept;

			/** @brief Hands an object to the deferred destructor, or drops it at once without one. */
			template< typename object_t >
			void retire (std::unique_ptr< object_t > object) noexcept;

			std::shared_ptr< Vulkan::Device > m_device;
			Vulkan::AccelerationStructureBuilder * m_accelerationStructureBuilder{nullptr};
			Vulkan::DeferredDestructor * m_deferredDestructor{nullptr};
			Addressing m_addressing;
			std::unique_ptr< Vulkan::AccelerationStructure > m_topLevelAccelerationStructure;
			std::unique_ptr< Vulkan::TLASBuildRequest > m_pendingTLASBuild;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_meshMetaDataBuffers;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_materialDataBuffers;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_subGeometryBuffers;
			std::unordered_map< std::shared_ptr< Vulkan::TextureInterface >, uint32_t > m_bindlessTextureIndices;
			std::vector< Vulkan::TLASInstanceInput > m_instanceInputs;
			std::vector< GPUMeshMetaData > m_meshMetaData;
			std::vector< GPUSubGeometryData > m_subGeometries;
			std::unordered_map< const Graphics::Material::Interface *, uint32_t > m_materialIndices;
			/* The collected materials in index order, for the texture registration. */
			std::vector< const Graphics::Material::Interface * > m_collectedMaterials;
			std::vector< Graphics::Material::GPURTMaterialData > m_materials;
			std::unordered_set< std::shared_ptr< Vulkan::TextureInterface > > m_usedTextures;
			std::vector< std::shared_ptr< const Graphics::RenderableInstance::Abstract > > m_skinnedInstances;
			/* Reused scratch of the walk and the texture registration. */
			BLASChoice m_choice;
			std::vector< Graphics::Material::RTTextureSlot > m_textureSlots;
			bool m_enabled{false};
			bool m_failedUploadTraced{false};
	};
}
