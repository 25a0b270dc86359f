/*
 * Collects the matrices and paths of a frame's instances and puts them into the storage buffers of
 * that frame's slot. After initializePerFrameBuffers(), each frame runs beginFrame(), then the
 * staging calls, then updateVideoMemory(). Matrices go straight into the mapped binding 0 buffer,
 * while spans and points wait in lists until the upload. m_frameIndex and m_entryCount tie these
 * steps together: they select the mapped buffer, the next entry to write and the range to flush.
 * When a buffer is too small, a larger one takes its place and the slot receives a new descriptor
 * set.
 */
#include "SceneInstanceTransforms.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

namespace Ovl::Scenes
{
	SceneInstanceTransforms::SceneInstanceTransforms (std::shared_ptr< Vulkan::Device > device, Vulkan::DeferredDestructor * deferredDestructor) noexcept
		: m_device{std::move(device)}, m_deferredDestructor{deferredDestructor}
	{
	}

	// The deferred destructor is held as a raw pointer and used here, so it must outlive this
	// object.
	SceneInstanceTransforms::~SceneInstanceTransforms ()
	{
		this->releasePerFrameObjects();
	}

	template< typename object_t >
	void
	SceneInstanceTransforms::retire (std::unique_ptr< object_t > object)
	{
		// Slots can be null when creation stopped halfway, so release paths may pass them without
		// checking.
		if ( object == nullptr )
		{
			return;
		}

		if ( m_deferredDestructor != nullptr )
		{
			m_deferredDestructor->retireObject(std::move(object));
		}
		else
		{
			object.reset();
		}
	}

	void
	SceneInstanceTransforms::releasePerFrameObjects ()
	{
		// Must come first: closing the mapping reads m_transformBuffers[m_frameIndex], which is
		// emptied below.
		this->closeMapping();

		for ( auto & descriptorSet : m_descriptorSets )
		{
			this->retire(std::move(descriptorSet));
		}

		for ( auto * list : {&m_transformBuffers, &m_pathSpanBuffers, &m_pathPointBuffers} )
		{
			for ( auto & buffer : *list )
			{
				this->retire(std::move(buffer));
			}

			list->clear();
		}

		// With the lists empty, stagesIntoBuffer() is false for every frame index, so later
		// entries fall back to m_entries and updateVideoMemory() returns true without work.
		m_descriptorSets.clear();
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	SceneInstanceTransforms::getDescriptorSetLayout (Vulkan::LayoutManager & layoutManager)
	{
		// Looked up by name first, so that every caller shares one layout object instead of
		// declaring it again.
		if ( auto layout = layoutManager.getDescriptorSetLayout(DescriptorSetLayoutName); layout != nullptr )
		{
			return layout;
		}

		auto layout = layoutManager.prepareNewDescriptorSetLayout(DescriptorSetLayoutName, 0);

		if ( layout == nullptr )
		{
			return nullptr;
		}

		VkShaderStageFlags matrixStages = VK_SHADER_STAGE_VERTEX_BIT;

		// The task and mesh stage bits are only valid on a device with mesh shaders enabled, so
		// they are added conditionally.
		if ( layoutManager.device() != nullptr && layoutManager.device()->meshShadersUsable() )
		{
			matrixStages |= VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
		}

		// The binding numbers must agree with the buffer order in writeBuffers() and with the
		// cases of buffer(). The chain stops at the first refused declaration.
		const bool declared =
			layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, matrixStages, nullptr}) &&
			layout->declare(VkDescriptorSetLayoutBinding{1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}) &&
			layout->declare(VkDescriptorSetLayoutBinding{2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr});

		if ( !declared || !layoutManager.createDescriptorSetLayout(layout) )
		{
			return nullptr;
		}

		return layout;
	}

	std::unique_ptr< Vulkan::ShaderStorageBufferObject >
	SceneInstanceTransforms::createBuffer (size_t bytes) const
	{
		auto buffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(m_device, bytes, true);

		if ( !buffer->createOnHardware() )
		{
			return nullptr;
		}

		return buffer;
	}

	std::unique_ptr< Vulkan::DescriptorSet >
	SceneInstanceTransforms::createDescriptorSet () const
	{
		auto descriptorSet = std::make_unique< Vulkan::DescriptorSet >(m_descriptorPool, m_descriptorSetLayout);

		if ( !descriptorSet->create() )
		{
			return nullptr;
		}

		return descriptorSet;
	}

	bool
	SceneInstanceTransforms::createFrameBuffers (size_t frameIndex)
	{
		// All three are attempted before the result is checked. On failure some slots may hold a
		// buffer and others null, which the caller clears through releasePerFrameObjects().
		m_transformBuffers[frameIndex] = this->createBuffer(InitialTransformBufferBytes);
		m_pathSpanBuffers[frameIndex] = this->createBuffer(InitialPathSpanBufferBytes);
		m_pathPointBuffers[frameIndex] = this->createBuffer(InitialPathPointBufferBytes);

		return m_transformBuffers[frameIndex] != nullptr && m_pathSpanBuffers[frameIndex] != nullptr && m_pathPointBuffers[frameIndex] != nullptr;
	}

	bool
	SceneInstanceTransforms::initializePerFrameBuffers (Graphics::Renderer & renderer)
	{
		auto layout = getDescriptorSetLayout(renderer.layoutManager());

		if ( layout == nullptr )
		{
			TraceError{TracerTag} << "Failed to get the instance transforms descriptor set layout, per-instance transforms will be unavailable.";

			return false;
		}

		m_descriptorPool = renderer.descriptorPool();
		m_descriptorSetLayout = std::move(layout);

		/* A second initialisation must not pull objects from under the frames still in flight. */
		this->releasePerFrameObjects();

		// A renderer reporting 0 frames still gets one slot. The four lists share this size, which
		// is why a bound check on one of them covers the others.
		const size_t frameCount = std::max(1U, renderer.framesInFlight());
		m_transformBuffers.resize(frameCount);
		m_descriptorSets.resize(frameCount);
		m_pathSpanBuffers.resize(frameCount);
		m_pathPointBuffers.resize(frameCount);

		for ( size_t frameIndex = 0; frameIndex < frameCount; ++frameIndex )
		{
			if ( !this->createFrameBuffers(frameIndex) )
			{
				TraceError{TracerTag} << "Failed to create the instance transforms SSBOs for frames-in-flight, per-instance transforms will be unavailable.";

				// One failed slot gives up all slots, including those already built, so the table
				// is never left with buffers for only some frames.
				this->releasePerFrameObjects();

				return false;
			}

			m_descriptorSets[frameIndex] = this->createDescriptorSet();

			if ( m_descriptorSets[frameIndex] == nullptr || !this->writeBuffers(*m_descriptorSets[frameIndex], frameIndex) )
			{
				TraceError{TracerTag} << "Failed to create the instance transforms descriptor sets for frames-in-flight, per-instance transforms will be unavailable.";

				this->releasePerFrameObjects();

				return false;
			}
		}

		m_entries.reserve(InitialEntryCount);
		m_pathPoints.reserve(InitialPointCount);

		return true;
	}

	// The caller must pass a slot whose GPU work has finished, since staging writes directly into
	// that slot's buffer. The head is not reset: its matrices and wind values stay until their
	// setters run again.
	void
	SceneInstanceTransforms::beginFrame (uint32_t frameIndex)
	{
		// Has to precede the assignments below, because the flush uses the previous frame's index
		// and entry count.
		this->closeMapping();

		++m_frameSerial;
		m_frameIndex = frameIndex;
		m_entryCount = 0;
		m_stagingFailed = false;

		m_entries.clear();
		m_pathSpans.clear();
		m_pathPoints.clear();
		m_debugPaths.clear();
		m_debugPathPoints.clear();
		m_historyInvalidations.clear();
	}

	// Also reopens the buffer after an upload in the same frame. m_entryCount is left alone, so
	// new entries continue behind those already written.
	bool
	SceneInstanceTransforms::openMapping ()
	{
		const auto & buffer = *m_transformBuffers[m_frameIndex];
		auto * mapped = static_cast< std::byte * >(buffer.mapMemory(0, VK_WHOLE_SIZE));

		if ( mapped == nullptr )
		{
			return false;
		}

		m_mappedEntries = reinterpret_cast< Entry * >(mapped + HeaderBytes);
		// The division rounds down to whole entries. For 131,232 bytes: (131,232 - 160) / 128 =
		// 1,024 entries; for the doubled 262,464 bytes: 2,049, with 32 bytes left over.
		m_mappedCapacity = (static_cast< size_t >(buffer.bytes()) - HeaderBytes) / sizeof(Entry);

		return true;
	}

	void
	SceneInstanceTransforms::closeMapping () noexcept
	{
		if ( m_mappedEntries == nullptr )
		{
			return;
		}

		m_transformBuffers[m_frameIndex]->unmapMemory(0, HeaderBytes + m_entryCount * sizeof(Entry));
		m_mappedEntries = nullptr;
		// A capacity of 0 makes the inline test in stageEntry() fail, so the next entry takes the
		// slow path, which maps the buffer again.
		m_mappedCapacity = 0;
	}

	void
	SceneInstanceTransforms::failStaging (const char * message)
	{
		if ( !m_stagingFailed )
		{
			TraceError{TracerTag} << message;
		}

		m_stagingFailed = true;
	}

	// Requires an open mapping, since the written part is copied from it. With 1,024 entries
	// staged in the initial buffer, one more needs 160 + 1,025 * 128 = 131,360 bytes, so 131,232
	// doubles once to 262,464.
	bool
	SceneInstanceTransforms::growMappedBuffer ()
	{
		auto & buffer = m_transformBuffers[m_frameIndex];
		auto grown = this->createGrownBuffer(buffer.get(), HeaderBytes + (m_entryCount + 1) * sizeof(Entry), InitialTransformBufferBytes);
		auto * target = grown != nullptr ? static_cast< std::byte * >(grown->mapMemory(0, VK_WHOLE_SIZE)) : nullptr;

		// Nothing has been changed up to here, so a failure leaves the old buffer, its mapping and
		// its set in place. The unused new buffer was never bound and can be destroyed at once.
		if ( target == nullptr )
		{
			return false;
		}

		/* The head an earlier target of the frame wrote goes along with the entries. */
		const size_t writtenBytes = HeaderBytes + m_entryCount * sizeof(Entry);
		std::memcpy(target, reinterpret_cast< const std::byte * >(m_mappedEntries) - HeaderBytes, writtenBytes);
		buffer->unmapMemory(0, writtenBytes);

		/* The frames still in flight may read the old buffer through the old set. */
		this->retire(std::exchange(buffer, std::move(grown)));
		m_mappedEntries = reinterpret_cast< Entry * >(target + HeaderBytes);
		m_mappedCapacity = (static_cast< size_t >(buffer->bytes()) - HeaderBytes) / sizeof(Entry);

		// The current set still refers to the retired buffer, so the slot needs a set written with
		// the new one before it is bound again.
		if ( m_frameIndex < m_descriptorSets.size() && !this->replaceDescriptorSet(m_frameIndex) )
		{
			TraceError{TracerTag} << "Unable to make the instance transforms descriptor set after buffer growth !";

			return false;
		}

		TraceInfo{TracerTag} << "Frame slot " << m_frameIndex << ": the instance transforms grew to " << buffer->bytes() << " bytes (" << m_entryCount + 1 << " entries staged), a new descriptor set.";

		return true;
	}

	// The order of the branches matters, as two of the conditions do work. A successful
	// openMapping() makes its condition false, and the next one then tests the index against the
	// fresh capacity. A full buffer reopened after an upload is thus mapped, grown and written in
	// a single call.
	size_t
	SceneInstanceTransforms::stageEntryOutOfMapping (const Matrix4 & current, const Matrix4 & previous)
	{
		const auto index = m_entryCount;

		if ( !this->stagesIntoBuffer() )
		{
			m_entries.emplace_back(current, previous);
		}
		else if ( m_stagingFailed )
		{
			/* Dropped: the frame is not uploaded. */
		}
		else if ( m_mappedEntries == nullptr && !this->openMapping() )
		{
			this->failStaging("Unable to map the instance transforms SSBO, the frame's later instances are dropped !");
		}
		else if ( index >= m_mappedCapacity && !this->growMappedBuffer() )
		{
			this->failStaging("Failed to grow the instance transforms SSBO, the frame's later instances are dropped !");
		}
		else
		{
			m_mappedEntries[index].current = current;
			m_mappedEntries[index].previous = previous;
		}

		// Counts dropped entries too, so the returned indices keep advancing by one for each call.
		++m_entryCount;

		return index;
	}

	std::vector< SceneInstanceTransforms::Entry >
	SceneInstanceTransforms::entries () const
	{
		if ( !this->stagesIntoBuffer() )
		{
			return m_entries;
		}

		/* Only the entries before a failure were written. */
		const auto & buffer = *m_transformBuffers[m_frameIndex];
		// The count can exceed what the buffer holds once entries were dropped: with 1,030 counted
		// and room for 1,024, at most 1,024 are read.
		const size_t written = std::min(m_entryCount, (static_cast< size_t >(buffer.bytes()) - HeaderBytes) / sizeof(Entry));
		const auto * mapped = m_mappedEntries;

		if ( mapped == nullptr )
		{
			const auto * bytes = static_cast< const std::byte * >(buffer.mapMemory(0, VK_WHOLE_SIZE));

			if ( bytes == nullptr )
			{
				return {};
			}

			mapped = reinterpret_cast< const Entry * >(bytes + HeaderBytes);
		}

		std::vector< Entry > copy(mapped, mapped + written);

		// Only a mapping opened by this call is closed; one that staging still uses stays open.
		// Nothing was written, so the range passed is empty.
		if ( m_mappedEntries == nullptr )
		{
			buffer.unmapMemory(0, 0);
		}

		return copy;
	}

	void
	SceneInstanceTransforms::stagePath (uint32_t instanceIndex, std::span< const Vector4 > points, std::span< const Vector4 > previousPoints)
	{
		// Spans are indexed by instance, not by path. If the first path belongs to instance 5, the
		// list grows to six spans and spans 0 to 4 keep a point count of 0.
		if ( instanceIndex >= m_pathSpans.size() )
		{
			m_pathSpans.resize(static_cast< size_t >(instanceIndex) + 1);
		}

		// The start is taken before the points are appended, so it is the index of the first one.
		// Staging the same instance twice redirects its span to the new points; the earlier points
		// stay in the list, unreferenced.
		m_pathSpans[instanceIndex] = {static_cast< uint32_t >(m_pathPoints.size()), static_cast< uint32_t >(points.size()), 0, 0};

		/* A path whose point count changed has no previous positions for its points: they stand still for a frame. */
		const bool withPrevious = previousPoints.size() == points.size();

		for ( size_t index = 0; index < points.size(); ++index )
		{
			m_pathPoints.push_back({points[index], withPrevious ? previousPoints[index] : points[index]});
		}
	}

	// These points are kept in CPU lists only: updateVideoMemory() does not upload them. They are
	// read through debugPaths() and debugPathPoints().
	void
	SceneInstanceTransforms::stageDebugPath (const Matrix4 & model, std::span< const Vector4 > points, const Vector4 & color, const Vector4 & style)
	{
		if ( points.size() < 2 )
		{
			return;
		}

		m_debugPaths.push_back({static_cast< uint32_t >(m_debugPathPoints.size()), static_cast< uint32_t >(points.size()), color, style});

		for ( const auto & point : points )
		{
			// The position is transformed with w = 1 so that the translation applies; the point's
			// own w is carried over untouched below.
			const auto world = model * Vector4{point.x(), point.y(), point.z(), 1.0F};

			m_debugPathPoints.emplace_back(world.x(), world.y(), world.z(), point.w());
		}
	}

	void
	SceneInstanceTransforms::invalidateTemporalHistory (const Matrix4 & model, const Vector3 & localMinimum, const Vector3 & localMaximum, float margin, bool marginInPixels)
	{
		TemporalHistoryInvalidation record;
		// The box starts inverted, so the first corner replaces both bounds. lowest() is needed
		// for the maximum, because min() is the smallest positive float and would spoil boxes on
		// the negative side.
		record.worldMinimum.fill(std::numeric_limits< float >::max());
		record.worldMaximum.fill(std::numeric_limits< float >::lowest());

		/* The world box: the eight corners of the local box under the model matrix. */
		for ( uint32_t corner = 0; corner < 8; ++corner )
		{
			// Each bit of the corner number picks one axis: corner 5 (binary 101) takes the
			// maximum x, the minimum y and the maximum z.
			const Vector4 local{
				(corner & 1U) != 0 ? localMaximum.x() : localMinimum.x(),
				(corner & 2U) != 0 ? localMaximum.y() : localMinimum.y(),
				(corner & 4U) != 0 ? localMaximum.z() : localMinimum.z(),
				1.0F
			};
			const auto world = model * local;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				record.worldMinimum[axis] = std::min(record.worldMinimum[axis], world[axis]);
				record.worldMaximum[axis] = std::max(record.worldMaximum[axis], world[axis]);
			}
		}

		// The isfinite() test turns NaN and infinity into 0, which would otherwise spread into the
		// merged margins.
		const float usableMargin = std::isfinite(margin) && margin > 0.0F ? margin : 0.0F;

		if ( marginInPixels )
		{
			record.screenMargin = usableMargin;
		}
		else
		{
			float largestScale = 0.0F;

			for ( size_t axis = 0; axis < 3; ++axis )
			{
				// The length of a matrix column is the scale of that axis, whatever the rotation.
				// With axis scales 2, 1 and 0.5, a local margin of 3 becomes 6 world units.
				largestScale = std::max(largestScale, model.column(axis).xyz().length());
			}

			record.worldMargin = usableMargin * largestScale;
		}

		// The first 32 boxes get their own record. The 33rd and later ones widen record 32, which
		// then also covers the space between the merged boxes.
		if ( m_historyInvalidations.size() < MaxHistoryInvalidations )
		{
			m_historyInvalidations.push_back(record);

			return;
		}

		/* A full list: the last record grows to cover this one too. */
		auto & last = m_historyInvalidations.back();

		for ( size_t axis = 0; axis < 3; ++axis )
		{
			last.worldMinimum[axis] = std::min(last.worldMinimum[axis], record.worldMinimum[axis]);
			last.worldMaximum[axis] = std::max(last.worldMaximum[axis], record.worldMaximum[axis]);
		}

		// Margins merge by maximum, not by sum. A merged record can carry both a world and a pixel
		// margin.
		last.worldMargin = std::max(last.worldMargin, record.worldMargin);
		last.screenMargin = std::max(last.screenMargin, record.screenMargin);
	}

	// Only stores the values; they reach the GPU with the head at the next updateVideoMemory(), so
	// they must be set before it.
	void
	SceneInstanceTransforms::setPreviousViewProjections (const Matrix4 & previousViewProjection, const Matrix4 & previousViewProjectionInfinity) noexcept
	{
		m_frameHeader.previousViewProjection = previousViewProjection;
		m_frameHeader.previousViewProjectionInfinity = previousViewProjectionInfinity;
	}

	void
	SceneInstanceTransforms::setWind (const Vector4 & directionStrength, const Vector4 & times) noexcept
	{
		m_frameHeader.windDirectionStrength = directionStrength;
		m_frameHeader.windTimes = times;
	}

	// Contents are not copied; a caller that needs them does so itself, as growMappedBuffer()
	// does. Example: 3,000 spans need 48,000 bytes, so 16,384 doubles to 32,768 and then to
	// 65,536.
	std::unique_ptr< Vulkan::ShaderStorageBufferObject >
	SceneInstanceTransforms::createGrownBuffer (const Vulkan::ShaderStorageBufferObject * current, size_t requiredBytes, size_t minimumBytes) const
	{
		size_t bytes = current != nullptr ? static_cast< size_t >(current->bytes()) : minimumBytes;

		while ( bytes < requiredBytes )
		{
			bytes *= 2;
		}

		return this->createBuffer(bytes);
	}

	bool
	SceneInstanceTransforms::ensureCapacity (std::unique_ptr< Vulkan::ShaderStorageBufferObject > & buffer, size_t requiredBytes, size_t minimumBytes, bool & grew)
	{
		if ( buffer != nullptr && buffer->bytes() >= requiredBytes )
		{
			return true;
		}

		// Created before the old buffer is retired, so a failure leaves the slot with its current
		// buffer.
		auto grown = this->createGrownBuffer(buffer.get(), requiredBytes, minimumBytes);

		if ( grown == nullptr )
		{
			return false;
		}

		/* The frames still in flight may read the old buffer through the old set. */
		this->retire(std::move(buffer));
		buffer = std::move(grown);
		// Set but never cleared here, so one flag can gather the outcome of several calls.
		grew = true;

		return true;
	}

	// The length is not checked against the buffer, so ensureCapacity() has to run first.
	bool
	SceneInstanceTransforms::upload (const Vulkan::ShaderStorageBufferObject & buffer, std::span< const std::byte > bytes)
	{
		auto * mapped = buffer.mapMemory(0, VK_WHOLE_SIZE);

		if ( mapped == nullptr )
		{
			return false;
		}

		std::memcpy(mapped, bytes.data(), bytes.size());
		buffer.unmapMemory(0, VK_WHOLE_SIZE);

		return true;
	}

	bool
	SceneInstanceTransforms::updateVideoMemory ()
	{
		if ( m_transformBuffers.empty() )
		{
			return true;
		}

		const auto frameIndex = m_frameIndex;

		if ( !this->stagesIntoBuffer() )
		{
			TraceError{TracerTag} << "The staged frame index is out of the per-frame buffer range !";

			return false;
		}

		if ( m_stagingFailed )
		{
			TraceError{TracerTag} << "The frame's instance transforms were not all staged !";

			return false;
		}

		/* Step 1: the head beside the entries staged into the mapping, then the mapping closed (flushed). */
		if ( m_mappedEntries == nullptr && !this->openMapping() )
		{
			TraceError{TracerTag} << "Unable to map the instance transforms SSBO !";

			return false;
		}

		// m_mappedEntries points just past the head, so stepping back HeaderBytes gives the start
		// of the buffer. The head is rewritten on every call with the values then set.
		std::memcpy(reinterpret_cast< std::byte * >(m_mappedEntries) - HeaderBytes, &m_frameHeader, HeaderBytes);
		this->closeMapping();

		/* Step 2: the path buffers large enough for what was staged; a grown one is bound through a new set, the old
		 * one stays with the frames in flight. */
		bool grew = false;

		const bool sized =
			this->ensureCapacity(m_pathSpanBuffers[frameIndex], m_pathSpans.size() * sizeof(PathSpan), InitialPathSpanBufferBytes, grew) &&
			this->ensureCapacity(m_pathPointBuffers[frameIndex], m_pathPoints.size() * sizeof(PathPoint), InitialPathPointBufferBytes, grew);

		if ( !sized )
		{
			TraceError{TracerTag} << "Failed to grow the instance transforms SSBOs !";

			return false;
		}

		// One replacement serves both path buffers, since the new set is written with all three
		// current buffers.
		if ( grew )
		{
			if ( frameIndex < m_descriptorSets.size() && !this->replaceDescriptorSet(frameIndex) )
			{
				TraceError{TracerTag} << "Unable to make the instance transforms descriptor set after buffer growth !";

				return false;
			}

			TraceInfo{TracerTag} << "Frame slot " << frameIndex << ": the instance transforms grew to " << m_transformBuffers[frameIndex]->bytes() << " bytes (" << m_entryCount << " entries staged), a new descriptor set.";
		}

		/* Step 3: the paths. */
		const bool pathsUploaded =
			(m_pathSpans.empty() || upload(*m_pathSpanBuffers[frameIndex], std::as_bytes(std::span{m_pathSpans}))) &&
			(m_pathPoints.empty() || upload(*m_pathPointBuffers[frameIndex], std::as_bytes(std::span{m_pathPoints})));

		if ( !pathsUploaded )
		{
			TraceError{TracerTag} << "Unable to map the path SSBOs !";

			return false;
		}

		return true;
	}

	// The position in the list below is the binding number. The frame index is not checked here,
	// so callers must do it. A failure may leave the set partly written.
	bool
	SceneInstanceTransforms::writeBuffers (const Vulkan::DescriptorSet & descriptorSet, size_t frameIndex) const
	{
		size_t binding = 0;

		for ( const auto * list : {&m_transformBuffers, &m_pathSpanBuffers, &m_pathPointBuffers} )
		{
			const auto & buffer = (*list)[frameIndex];

			if ( buffer == nullptr || !descriptorSet.writeStorageBuffer(static_cast< uint32_t >(binding), buffer->descriptorInfo()) )
			{
				return false;
			}

			++binding;
		}

		return true;
	}

	// Writes into the existing set, unlike replaceDescriptorSet(), so no pending command buffer
	// may be using that set.
	bool
	SceneInstanceTransforms::writeBufferToDescriptorSet (uint32_t frameIndex) const
	{
		if ( frameIndex >= m_descriptorSets.size() || m_descriptorSets[frameIndex] == nullptr )
		{
			TraceError{TracerTag} << "No instance transforms descriptor set for the frame slot " << frameIndex << " (" << m_descriptorSets.size() << " frames) !";

			return false;
		}

		return this->writeBuffers(*m_descriptorSets[frameIndex], frameIndex);
	}

	bool
	SceneInstanceTransforms::replaceDescriptorSet (uint32_t frameIndex)
	{
		if ( m_descriptorPool == nullptr || m_descriptorSetLayout == nullptr || frameIndex >= m_descriptorSets.size() )
		{
			return false;
		}

		auto descriptorSet = this->createDescriptorSet();

		if ( descriptorSet == nullptr )
		{
			return false;
		}

		// The new set is complete before it takes the slot; if a write fails, it is dropped and
		// the old set remains bound to the slot.
		if ( !this->writeBuffers(*descriptorSet, frameIndex) )
		{
			return false;
		}

		this->retire(std::exchange(m_descriptorSets[frameIndex], std::move(descriptorSet)));

		return true;
	}

	// The pointer goes stale when the slot's set is replaced, which growth during staging or
	// upload does, so fetch it after updateVideoMemory().
	const Vulkan::DescriptorSet *
	SceneInstanceTransforms::descriptorSet (uint32_t frameIndex) const noexcept
	{
		return frameIndex < m_descriptorSets.size() ? m_descriptorSets[frameIndex].get() : nullptr;
	}

	// As with the set, growth replaces the buffer and makes an earlier pointer stale.
	const Vulkan::ShaderStorageBufferObject *
	SceneInstanceTransforms::buffer (uint32_t frameIndex, uint32_t binding) const noexcept
	{
		if ( frameIndex >= m_transformBuffers.size() )
		{
			return nullptr;
		}

		switch ( binding )
		{
			case 0 :
				return m_transformBuffers[frameIndex].get();

			case 1 :
				return m_pathSpanBuffers[frameIndex].get();

			case 2 :
				return m_pathPointBuffers[frameIndex].get();

			default :
				return nullptr;
		}
	}
}
