#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Abstract.hpp"

namespace Ovl::Vulkan
{
	class VertexBufferObject;
}

namespace Ovl::Graphics::RenderableInstance
{
	/**
	 * @brief Many copies of one renderable in one instanced draw: the per-object records (model and normal matrices,
	 * optionally the previous model matrix; position and scale for sprites) are kept in CPU memory and in a host-visible
	 * vertex buffer bound as a second vertex stream.
	 * @note Threads. The logics thread changes the records (updateLocalData(), updateVideoMemory(), the active count);
	 * frames read them on the rendering thread. The buffer holds one region per frame in flight: a frame copies the
	 * records published last into its own region when it binds them, a region that no frame still in flight reads, so
	 * the logics thread never writes memory the GPU is reading. The records and the publication are guarded by one
	 * mutex; the active count is atomic. Traces go under "RenderableInstanceMultiple" (construction failures under
	 * "RenderableInstance").
	 */
	class Multiple final : public Abstract
	{
		public:

			static constexpr auto MultipleTracerTag{"RenderableInstanceMultiple"};

			/** @brief The floats of a sprite's record: position and scale. */
			static constexpr uint32_t SpriteRecordFloats{6};
			/** @brief The floats of a record: model matrix and normal matrix. */
			static constexpr uint32_t RecordFloats{25};
			/** @brief The floats of a record with the previous model matrix. */
			static constexpr uint32_t RecordWithPreviousFloats{41};

			/** @brief One object per frame, all active; an empty list or a failed upload breaks the instance. */
			Multiple (Renderer & renderer, std::shared_ptr< const Renderable::Abstract > renderable, std::span< const Frame > frames, uint32_t flags) noexcept;

			/** @brief Room for the objects, none active, identity records; a zero count breaks the instance. */
			Multiple (Renderer & renderer, std::shared_ptr< const Renderable::Abstract > renderable, uint32_t objectCount) noexcept;

			/** @brief Hands the buffer to the deferred destructor when one is set. */
			~Multiple () override;

			Multiple (const Multiple & copy) = delete;
			Multiple (Multiple && other) = delete;
			Multiple & operator= (const Multiple & copy) = delete;
			Multiple & operator= (Multiple && other) = delete;

			[[nodiscard]] bool useModelUniformBufferObject () const noexcept override { return false; }
			[[nodiscard]] bool useModelVertexBufferObject () const noexcept override { return true; }
			[[nodiscard]] uint32_t instanceCount () const noexcept override { return m_activeInstanceCount.load(std::memory_order_acquire); }
			[[nodiscard]] bool isModelMatricesCreated () const noexcept override;
			[[nodiscard]] VkBuffer instanceModelBufferHandle () const noexcept override;

			void pushMatricesForShadowCasting (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept override;

			void pushMatricesForRendering (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept override;

			/** @brief Brings the frame's region up to the published records, then binds the geometry with that region. */
			void bindInstanceModelLayer (const Vulkan::CommandBuffer & commandBuffer, uint32_t layerIndex, uint32_t levelOfDetail, uint32_t frameIndex) const noexcept override;

			/** @brief Writes the records from the first index; a range past the capacity is refused whole (error). Logics thread. */
			bool updateLocalData (std::span< const Frame > frames, uint32_t firstIndex);

			/** @brief Writes one record; an index past the capacity is refused (error). Logics thread. */
			bool updateLocalData (const Frame & frame, uint32_t index);

			/** @brief Every record becomes identity data (construction). */
			void resetLocalData ();

			/** @brief Makes the buffer (one region per frame in flight) and fills every region; an existing buffer answers true. */
			bool createOnHardware (const std::shared_ptr< Vulkan::Device > & device);

			/** @brief Publishes the records for the next frames; false without a buffer. Logics thread. */
			bool updateVideoMemory ();

			/** @brief The active count becomes the smaller of the count and the capacity. Any thread. */
			void setActiveInstanceCount (uint32_t count) noexcept;

			/** @brief Writes the model matrix of each frame; false for no frame, and with sameSize for lists of other lengths. */
			static bool coordinatesToModelMatrices (std::span< const Frame > frames, std::span< Matrix4 > matrices, bool sameSize) noexcept;

			/** @brief The normal matrix of a model matrix (the model itself stands for a singular one's inverse), column by column. */
			[[nodiscard]]
			static std::array< float, 9 > normalMatrix (const Matrix4 & model) noexcept;

			[[nodiscard]] uint32_t instanceCapacity () const noexcept { return m_instanceCapacity; }

			/** @brief The floats of one record. */
			[[nodiscard]] uint32_t recordFloats () const noexcept { return m_recordFloats; }

			/** @brief The regions of the buffer (the frames in flight when it was made). */
			[[nodiscard]] uint32_t regionCount () const noexcept { return m_regionCount; }

			/**
			 * @brief Brings the frame's region up to the records published last (bindInstanceModelLayer() does it first).
			 * Rendering thread, for the frame being recorded: no frame still in flight reads that region.
			 */
			void syncFrameRegion (uint32_t frameIndex) const noexcept;

			/** @brief A copy of the records (the CPU side). */
			[[nodiscard]] std::vector< float > localData () const;

			/** @brief The region of a frame as the GPU reads it (a test read-back through the mapping); empty without a buffer. */
			[[nodiscard]] std::vector< float > readRegion (uint32_t frameIndex) const;

		private:

			/** @brief Writes one record of the frame (the lock held). */
			void writeRecord (uint32_t index, const Frame & frame);

			Renderer & m_renderer;
			std::unique_ptr< Vulkan::VertexBufferObject > m_modelMatricesBuffer;
			mutable std::mutex m_localDataMutex;
			std::vector< float > m_localData;
			/** @brief The records as last published by updateVideoMemory(). */
			std::vector< float > m_publishedData;
			uint64_t m_publishedVersion{0};
			mutable std::vector< uint64_t > m_regionVersions;
			uint32_t m_instanceCapacity{0};
			std::atomic_uint32_t m_activeInstanceCount{0};
			uint32_t m_recordFloats{RecordFloats};
			uint32_t m_regionCount{1};
	};
}
