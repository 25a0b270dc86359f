/*
 * Keeps instance records on the CPU and feeds them to instanced draws through a vertex buffer
 * split into regions. Updates change the working records and clear the VideoMemoryUpToDate flag;
 * updateVideoMemory() then snapshots them under a new version number, and binding a frame copies
 * that snapshot into the frame's region if its version is behind. One mutex guards the records,
 * the snapshot and the versions. The model matrices travel in the vertex stream, so the push
 * constants carry just the camera matrices, the jitter and the material frame.
 */
#include "Multiple.hpp"

#include <algorithm>
#include <cstring>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PushLayouts.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/VertexBufferObject.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		[[nodiscard]]
		bool
		isSprite (const Renderable::Abstract * renderable) noexcept
		{
			return renderable != nullptr && renderable->isFlagEnabled(Renderable::Abstract::IsSprite);
		}

		void
		push (const RenderPassContext & context, const PushConstantContext & pushContext, const PushBlock & block) noexcept
		{
			// Without a pipeline layout or with an empty block, nothing is recorded and the caller
			// is not told.
			if ( pushContext.pipelineLayout != nullptr && block.size() > 0 )
			{
				context.commandBuffer->pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, 0, block.size(), block.data());
			}
		}

		constexpr std::array< float, 16 > IdentityFloats{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
		constexpr std::array< float, 9 > IdentityNormalFloats{1, 0, 0, 0, 1, 0, 0, 0, 1};
	}

	// The record size must be settled before the storage is sized, and the records written before
	// the upload. Sprites ignore KeepPreviousModelMatrices, as their record has no room for a
	// matrix. The active count starts at the capacity.
	Multiple::Multiple (Renderer & renderer, std::shared_ptr< const Renderable::Abstract > renderable, std::span< const Frame > frames, uint32_t flags) noexcept
		: Abstract{std::move(renderable), flags}, m_renderer{renderer}, m_instanceCapacity{static_cast< uint32_t >(frames.size())}, m_activeInstanceCount{static_cast< uint32_t >(frames.size())}
	{
		this->setDeferredDestructor(&renderer.deferredDestructor());

		const bool sprite = isSprite(this->renderable());
		m_recordFloats = sprite ? SpriteRecordFloats : (this->isFlagEnabled(KeepPreviousModelMatrices) ? RecordWithPreviousFloats : RecordFloats);

		if ( frames.empty() )
		{
			this->setBroken("The instance location list is empty !");

			return;
		}

		m_localData.resize(static_cast< size_t >(m_instanceCapacity) * m_recordFloats);

		if ( !this->updateLocalData(frames, 0) )
		{
			this->setBroken("Unable to write the local data !");

			return;
		}

		/* No previous frame yet: the previous model matrices are the current ones. */
		if ( m_recordFloats == RecordWithPreviousFloats )
		{
			// The writes above moved the zeros of the fresh storage into the previous-matrix slot,
			// so the current matrix is copied over them. Without this, the first frame would see
			// every object coming from a zero matrix.
			for ( uint32_t index = 0; index < m_instanceCapacity; ++index )
			{
				auto * record = m_localData.data() + static_cast< size_t >(index) * m_recordFloats;
				std::copy_n(record, 16, record + RecordFloats);
			}
		}

		if ( !this->createOnHardware(renderer.device()) )
		{
			this->setBroken("Unable to create the model matrices VBO !");
		}
	}

	// The base gets no flags here, so records never hold a previous matrix, whatever the
	// renderable. The active count stays at zero until setActiveInstanceCount() is called.
	Multiple::Multiple (Renderer & renderer, std::shared_ptr< const Renderable::Abstract > renderable, uint32_t objectCount) noexcept
		: Abstract{std::move(renderable), 0}, m_renderer{renderer}, m_instanceCapacity{objectCount}
	{
		this->setDeferredDestructor(&renderer.deferredDestructor());

		m_recordFloats = isSprite(this->renderable()) ? SpriteRecordFloats : RecordFloats;

		if ( objectCount == 0 )
		{
			this->setBroken("The location count is zero !");

			return;
		}

		m_localData.resize(static_cast< size_t >(m_instanceCapacity) * m_recordFloats);
		this->resetLocalData();

		if ( !this->createOnHardware(renderer.device()) )
		{
			this->setBroken("Unable to create the model matrices VBO !");
		}
	}

	Multiple::~Multiple ()
	{
		// Frames still in flight may read the buffer, so its destruction is handed over instead of
		// happening here. With no deferred destructor set, the unique_ptr frees it at once.
		if ( m_modelMatricesBuffer != nullptr && this->deferredDestructor() != nullptr )
		{
			this->deferredDestructor()->retireObject(std::move(m_modelMatricesBuffer));
		}
	}

	bool
	Multiple::isModelMatricesCreated () const noexcept
	{
		return m_modelMatricesBuffer != nullptr && m_modelMatricesBuffer->isCreated();
	}

	VkBuffer
	Multiple::instanceModelBufferHandle () const noexcept
	{
		return m_modelMatricesBuffer != nullptr ? m_modelMatricesBuffer->handle() : VK_NULL_HANDLE;
	}

	std::array< float, 9 >
	Multiple::normalMatrix (const Matrix4 & model) noexcept
	{
		/* inverse() answers the matrix itself when it is singular: then the model stands for its inverse. */
		const auto inverseTranspose = model.inverse().transposed();
		std::array< float, 9 > result{};

		for ( size_t column = 0; column < 3; ++column )
		{
			for ( size_t row = 0; row < 3; ++row )
			{
				// Takes the upper-left 3x3 of the 4x4 and packs it without padding: column 1, row
				// 2 goes from element 6 to element 5. The inverse transpose keeps normals
				// perpendicular to surfaces under non-uniform scaling.
				result[column * 3 + row] = inverseTranspose[column * 4 + row];
			}
		}

		return result;
	}

	void
	Multiple::writeRecord (uint32_t index, const Frame & frame)
	{
		// Records are packed back to back: with 25 floats each, record 3 starts at float 75. The
		// index is not checked here; both updateLocalData() overloads do it first.
		auto * record = m_localData.data() + static_cast< size_t >(index) * m_recordFloats;

		if ( m_recordFloats == SpriteRecordFloats )
		{
			std::copy_n(frame.position().data(), 3, record);
			std::copy_n(frame.scalingFactor().data(), 3, record + 3);

			return;
		}

		if ( m_recordFloats == RecordWithPreviousFloats )
		{
			// Must run before the new model matrix overwrites floats 0 to 15; they are saved at
			// floats 25 to 40. The previous matrix is therefore the one from the last write to
			// this record, and a record that is not rewritten keeps its old pair.
			std::copy_n(record, 16, record + RecordFloats);
		}

		const auto model = frame.getModelMatrix();
		const auto normal = normalMatrix(model);

		std::copy_n(model.data(), 16, record);
		std::copy_n(normal.data(), 9, record + 16);
	}

	bool
	Multiple::updateLocalData (std::span< const Frame > frames, uint32_t firstIndex)
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};
		// Summed on 64 bits so that a first index near the 32-bit limit cannot wrap around and
		// pass the test. With a capacity of 10, a first index of 8 and 3 frames, the end is 11 and
		// nothing is written; with 2 frames it is 10 and the range fits.
		const uint64_t end = static_cast< uint64_t >(firstIndex) + frames.size();

		if ( end > m_instanceCapacity )
		{
			TraceError{MultipleTracerTag} << "Instance range out of bounds (" << firstIndex << " + " << frames.size() << "(=" << end << ") > " << m_instanceCapacity << ") !";

			return false;
		}

		for ( size_t offset = 0; offset < frames.size(); ++offset )
		{
			this->writeRecord(firstIndex + static_cast< uint32_t >(offset), frames[offset]);
		}

		this->disableFlag(VideoMemoryUpToDate);

		return true;
	}

	bool
	Multiple::updateLocalData (const Frame & frame, uint32_t index)
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		if ( index >= m_instanceCapacity )
		{
			TraceError{MultipleTracerTag} << "Instance index out of bounds (" << index << " >= " << m_instanceCapacity << ") !";

			return false;
		}

		this->writeRecord(index, frame);
		this->disableFlag(VideoMemoryUpToDate);

		return true;
	}

	void
	Multiple::resetLocalData ()
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		for ( uint32_t index = 0; index < m_instanceCapacity; ++index )
		{
			auto * record = m_localData.data() + static_cast< size_t >(index) * m_recordFloats;

			if ( m_recordFloats == SpriteRecordFloats )
			{
				// A sprite at the origin with a scale of one; a zero scale would collapse it.
				constexpr std::array< float, 6 > Still{0, 0, 0, 1, 1, 1};
				std::ranges::copy(Still, record);

				continue;
			}

			std::ranges::copy(IdentityFloats, record);
			std::ranges::copy(IdentityNormalFloats, record + 16);

			if ( m_recordFloats == RecordWithPreviousFloats )
			{
				std::ranges::copy(IdentityFloats, record + RecordFloats);
			}
		}

		this->disableFlag(VideoMemoryUpToDate);
	}

	bool
	Multiple::createOnHardware (const std::shared_ptr< Vulkan::Device > & device)
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		if ( m_modelMatricesBuffer != nullptr && m_modelMatricesBuffer->isCreated() )
		{
			return true;
		}

		// At least one region, because the frame index is later taken modulo this count.
		m_regionCount = std::max(1U, m_renderer.framesInFlight());

		// Built in a local pointer and adopted after every region is written, so a failure leaves
		// the member as it was. With 10 objects of 25 floats and 2 regions, the buffer has 20
		// elements and region 1 starts at byte 1000.
		auto buffer = std::make_unique< Vulkan::VertexBufferObject >(device, m_instanceCapacity * m_regionCount, m_recordFloats, true);
		const auto regionBytes = m_localData.size() * sizeof(float);
		bool written = buffer->createOnHardware();

		for ( uint32_t region = 0; written && region < m_regionCount; ++region )
		{
			written = buffer->writeData({m_localData.data(), region * regionBytes, regionBytes});
		}

		if ( !written )
		{
			TraceError{MultipleTracerTag} << "Unable to create the vertex buffer object (VBO) !";

			return false;
		}

		m_modelMatricesBuffer = std::move(buffer);
		m_publishedData = m_localData;
		++m_publishedVersion;
		// The regions already hold this snapshot, so marking them current spares the first binds a
		// second copy.
		m_regionVersions.assign(m_regionCount, m_publishedVersion);
		this->enableFlag(VideoMemoryUpToDate);

		return true;
	}

	bool
	Multiple::updateVideoMemory ()
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		if ( m_modelMatricesBuffer == nullptr )
		{
			return false;
		}

		// Several updates between two calls are published as one version, and a call with no
		// change since the last publication costs no copy.
		if ( !this->isFlagEnabled(VideoMemoryUpToDate) )
		{
			/* Published, not written: each frame copies it into its own region when it binds the buffer. */
			m_publishedData = m_localData;
			++m_publishedVersion;
			this->enableFlag(VideoMemoryUpToDate);
		}

		return true;
	}

	void
	Multiple::syncFrameRegion (uint32_t frameIndex) const noexcept
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};
		const auto region = frameIndex % m_regionCount;

		// With 2 regions, frame index 3 maps to region 1. If the published version is 5 and the
		// region versions are 5 and 4, that region is rewritten and then marked 5; region 0 is
		// left alone.
		if ( m_modelMatricesBuffer == nullptr || m_regionVersions[region] == m_publishedVersion )
		{
			return;
		}

		const auto regionBytes = m_publishedData.size() * sizeof(float);

		if ( !m_modelMatricesBuffer->writeData({m_publishedData.data(), region * regionBytes, regionBytes}) )
		{
			TraceError{MultipleTracerTag} << "Unable to write data to the VBO.";

			// The region keeps its old version, so the next bind of this region tries the copy
			// again.
			return;
		}

		m_regionVersions[region] = m_publishedVersion;
	}

	void
	Multiple::setActiveInstanceCount (uint32_t count) noexcept
	{
		// A count above the capacity would make the draw read past the frame's region: 150 asked
		// with room for 100 gives 100. The release store pairs with the acquire load in
		// instanceCount().
		m_activeInstanceCount.store(std::min(count, m_instanceCapacity), std::memory_order_release);
	}

	void
	Multiple::bindInstanceModelLayer (const Vulkan::CommandBuffer & commandBuffer, uint32_t layerIndex, uint32_t levelOfDetail, uint32_t frameIndex) const noexcept
	{
		const auto * renderable = this->renderable();
		const auto * geometry = renderable != nullptr ? renderable->geometry(levelOfDetail) : nullptr;

		this->syncFrameRegion(frameIndex);

		if ( geometry == nullptr || m_modelMatricesBuffer == nullptr )
		{
			return;
		}

		// Has to equal the region size used when writing, which holds because the records are
		// sized once, from this same product, at construction.
		const VkDeviceSize regionBytes = static_cast< VkDeviceSize >(m_instanceCapacity) * m_recordFloats * sizeof(float);

		commandBuffer.bind(*geometry, *m_modelMatricesBuffer, layerIndex, (frameIndex % m_regionCount) * regionBytes);
	}

	void
	Multiple::pushMatricesForRendering (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * /*worldCoordinates*/) const noexcept
	{
		if ( context.isCubemap )
		{
			return;
		}

		const auto & view = *context.viewMatrices;
		const auto state = context.readStateIndex;
		const auto & viewMatrix = view.viewMatrix(state, this->isFlagEnabled(UseInfinityView), 0);
		PushBlock block;

		// The advanced and billboarding paths receive the view matrix alone; otherwise projection
		// and view are combined. The projection is the unjittered one, with the jitter sent
		// separately. The matrix fills bytes 0 to 63, the jitter 64 to 71 and the material frame
		// starts at 72.
		block.matrix(0, pushContext.useAdvancedMatrices || pushContext.useBillboarding ? viewMatrix : view.unjitteredProjectionMatrix(state) * viewMatrix);
		block.floats(64, view.projectionJitter().data(), 2);
		block.scalar(72, this->materialFrame(pushContext.layerIndex));
		push(context, pushContext, block);
	}

	void
	Multiple::pushMatricesForShadowCasting (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * /*worldCoordinates*/) const noexcept
	{
		if ( context.isCubemap )
		{
			return;
		}

		// The jitter slot is still written, as zeros, so the block keeps the same offsets as in
		// the rendering pass.
		constexpr std::array< float, 2 > NoJitter{0.0F, 0.0F};
		const auto & view = *context.viewMatrices;
		const auto state = context.readStateIndex;
		// The infinity view is never used here, whatever the instance's flag says, and
		// useAdvancedMatrices has no effect on the matrix choice below.
		const auto & viewMatrix = view.viewMatrix(state, false, 0);
		PushBlock block;

		block.matrix(0, pushContext.useBillboarding ? viewMatrix : view.unjitteredProjectionMatrix(state) * viewMatrix);
		block.floats(64, NoJitter.data(), 2);
		block.scalar(72, this->materialFrame(pushContext.layerIndex));
		push(context, pushContext, block);
	}

	bool
	Multiple::coordinatesToModelMatrices (std::span< const Frame > frames, std::span< Matrix4 > matrices, bool sameSize) noexcept
	{
		if ( frames.empty() || (sameSize && frames.size() != matrices.size()) )
		{
			return false;
		}

		// When sizes may differ, the shorter list decides: 5 frames and 3 matrices write 3 and
		// still answer true.
		const auto count = std::min(frames.size(), matrices.size());

		for ( size_t index = 0; index < count; ++index )
		{
			matrices[index] = frames[index].getModelMatrix();
		}

		return true;
	}

	std::vector< float >
	Multiple::localData () const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		return m_localData;
	}

	std::vector< float >
	Multiple::readRegion (uint32_t frameIndex) const
	{
		const std::lock_guard< std::mutex > lock{m_localDataMutex};

		if ( m_modelMatricesBuffer == nullptr )
		{
			return {};
		}

		const auto floats = m_localData.size();
		const auto regionBytes = floats * sizeof(float);
		const auto offset = (frameIndex % m_regionCount) * regionBytes;
		// Starts as zeros, which is what the caller gets if the mapping fails. The region can lag
		// behind localData() until the records are published and the region synchronized.
		std::vector< float > result(floats);

		/* Mapped whole: the pointer is that of the buffer's start. */
		const auto bytes = m_modelMatricesBuffer->bytes();

		if ( const auto * memory = static_cast< const std::byte * >(m_modelMatricesBuffer->mapMemory(0, bytes)); memory != nullptr )
		{
			std::memcpy(result.data(), memory + offset, regionBytes);
			m_modelMatricesBuffer->unmapMemory(0, bytes);
		}

		return result;
	}
}
