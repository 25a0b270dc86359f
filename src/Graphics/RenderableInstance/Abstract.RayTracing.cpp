#include "Abstract.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "Tracer.hpp"
#include "Vulkan/IndexBufferObject.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/* The resources of a skinned instance in ray tracing: the mirror of its posed vertices, written each frame by the
 * skinned-geometry pass, and the bottom-level structure refitted over it. */

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		constexpr VkBufferUsageFlags MirrorUsage{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR};
		constexpr VkBufferUsageFlags ScratchUsage{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT};

		/** @brief A device-local buffer created on the device; null when it cannot be made. */
		[[nodiscard]]
		std::unique_ptr< Vulkan::Buffer >
		createDeviceBuffer (const std::shared_ptr< Vulkan::Device > & device, VkDeviceSize bytes, VkBufferUsageFlags usage)
		{
			auto buffer = std::make_unique< Vulkan::Buffer >(device, 0, bytes, usage, false);

			if ( !buffer->createOnHardware() )
			{
				return nullptr;
			}

			return buffer;
		}
	}

	const char *
	Abstract::describe (RTSkinnedRefusal refusal) noexcept
	{
		switch ( refusal )
		{
			case RTSkinnedRefusal::None :
				return "nothing refused";

			case RTSkinnedRefusal::NoSkinningResources :
				return "the instance has no skinning resources";

			case RTSkinnedRefusal::NotTriangleList :
				return "its geometry is not a triangle list";

			case RTSkinnedRefusal::NoVertexBuffer :
				return "its geometry has no vertex buffer on the device";

			case RTSkinnedRefusal::NoInfluences :
				return "its vertices do not end with four influences and their weights";

			case RTSkinnedRefusal::BuilderUnavailable :
				return "the acceleration structure builder cannot build";
		}

		return "unknown reason";
	}

	Abstract::RTSkinnedGeometryPlan
	Abstract::planRTSkinnedGeometry (const Geometry::Interface & geometry, bool hasSkinningResources, bool builderCanBuild)
	{
		RTSkinnedGeometryPlan plan;
		const auto * vertices = geometry.vertexBufferObject();

		if ( !hasSkinningResources )
		{
			plan.refusal = RTSkinnedRefusal::NoSkinningResources;
		}
		else if ( geometry.topology() != Topology::TriangleList )
		{
			plan.refusal = RTSkinnedRefusal::NotTriangleList;
		}
		else if ( vertices == nullptr || !vertices->isCreated() )
		{
			plan.refusal = RTSkinnedRefusal::NoVertexBuffer;
		}

		if ( plan.refusal != RTSkinnedRefusal::None )
		{
			return plan;
		}

		plan.skinning = SkinnedGeometryProcessor::vertexLayout(vertices->vertexCount(), vertices->vertexElementCount(), geometry.flags());

		if ( !SkinnedGeometryProcessor::holdsInfluences(plan.skinning) )
		{
			plan.refusal = RTSkinnedRefusal::NoInfluences;

			return plan;
		}

		/* The sizes and geometries are planned even when the builder cannot build: they are what it would be given. */
		if ( !builderCanBuild )
		{
			plan.refusal = RTSkinnedRefusal::BuilderUnavailable;
		}

		plan.mirrorBytes = static_cast< uint64_t >(vertices->vertexCount()) * vertices->vertexElementCount() * sizeof(float);

		Vulkan::BLASGeometryInput whole;
		whole.vertexBuffer = vertices->handle();
		whole.vertexCount = vertices->vertexCount();
		whole.vertexStride = vertices->vertexElementCount() * static_cast< uint32_t >(sizeof(float));

		const auto * indices = geometry.indexBufferObject();

		/* Without indices a sub-geometry's range cannot be told apart: the structure covers the whole buffer. */
		if ( indices == nullptr || !indices->isCreated() )
		{
			plan.bindPoseInputs.push_back(whole);

			return plan;
		}

		whole.indexBuffer = indices->handle();

		if ( geometry.subGeometryCount() <= 1 )
		{
			whole.indexCount = indices->indexCount();
			plan.bindPoseInputs.push_back(whole);

			return plan;
		}

		for ( uint32_t subGeometry = 0; subGeometry < geometry.subGeometryCount(); ++subGeometry )
		{
			const auto [first, count] = geometry.subGeometryRange(subGeometry);

			auto input = whole;
			input.firstIndex = first;
			input.indexCount = count;
			plan.bindPoseInputs.push_back(input);
		}

		return plan;
	}

	bool
	Abstract::createRTSkinnedGeometryResources (Vulkan::AccelerationStructureBuilder & builder, const Geometry::Interface & geometry)
	{
		if ( m_rtSkinnedBLAS != nullptr )
		{
			return true;
		}

		const auto plan = planRTSkinnedGeometry(geometry, !m_skinningDescriptorSets.empty(), builder.canBuild());

		if ( plan.refusal != RTSkinnedRefusal::None )
		{
			/* The scene asks again at each of its ray-tracing rebuilds: the reason is told once. */
			if ( !m_rtRefusalTraced )
			{
				m_rtRefusalTraced = true;

				TraceWarning{TracerTag} << "The skinned geometry '" << geometry.name() << "' is left out of ray tracing: " << describe(plan.refusal) << ".";
			}

			return false;
		}

		const auto device = geometry.vertexBufferObject()->device();

		/* Step 1: the mirror of the posed vertices, and the structure's geometries over it. */
		m_rtSkinnedVertexBuffer = createDeviceBuffer(device, plan.mirrorBytes, MirrorUsage);

		if ( m_rtSkinnedVertexBuffer == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the RT skinned mirror buffer !";

			return false;
		}

		m_rtGeometryInputs = plan.bindPoseInputs;

		for ( auto & input : m_rtGeometryInputs )
		{
			input.vertexBuffer = m_rtSkinnedVertexBuffer->handle();
		}

		/* Step 2: the structure, built over the bind pose and refitted over the mirror afterwards. */
		m_rtSkinnedBLAS = builder.buildBLAS(plan.bindPoseInputs, true);

		if ( m_rtSkinnedBLAS == nullptr )
		{
			TraceError{TracerTag} << "Unable to build the refit-able BLAS for skinned geometry !";

			this->releaseRTSkinnedGeometryResources();

			return false;
		}

		/* Step 3: the refit scratch, with room to align its address. */
		m_rtRefitScratchBuffer = createDeviceBuffer(device, Vulkan::AccelerationStructureBuilder::scratchBufferSize(m_rtSkinnedBLAS->updateScratchSize()), ScratchUsage);

		if ( m_rtRefitScratchBuffer == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the BLAS refit scratch buffer !";

			this->releaseRTSkinnedGeometryResources();

			return false;
		}

		/* Step 4: what the skinned-geometry pass reads. */
		m_rtSkinning.pushConstants = plan.skinning;
		m_rtSkinning.pushConstants.srcAddress = builder.getBufferDeviceAddress(geometry.vertexBufferObject()->handle());
		m_rtSkinning.pushConstants.dstAddress = builder.getBufferDeviceAddress(m_rtSkinnedVertexBuffer->handle());
		m_rtSkinning.scratchAddress = Vulkan::AccelerationStructureBuilder::alignScratchAddress(builder.getBufferDeviceAddress(m_rtRefitScratchBuffer->handle()));

		return true;
	}

	void
	Abstract::releaseRTSkinnedGeometryResources () noexcept
	{
		/* Nothing was handed to a frame yet: the objects go at once. */
		m_rtSkinnedBLAS.reset();
		m_rtSkinnedVertexBuffer.reset();
		m_rtRefitScratchBuffer.reset();
		m_rtGeometryInputs.clear();
		m_rtSkinning = {};
	}
}
