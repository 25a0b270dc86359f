/*
 * Skins vertices on the GPU: a compute shader reads a source vertex buffer, applies the bone
 * matrices and writes the result to a mirror buffer of the same layout. Initialization builds the
 * pipeline once; describe() then turns two buffers and a vertex format into checked push
 * constants, which recordDispatch() checks again and records. The shader copies each vertex whole
 * before overwriting its position and frame vectors, so the other floats reach the mirror
 * unchanged. The buffers are reached by address, without bounds checks, so the size checks on the
 * CPU side are what keeps the shader inside them.
 */
#include "SkinnedGeometryProcessor.hpp"

#include <limits>

#include "Geometry/Interface.hpp"
#include "Renderer.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/ComputePipeline.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		/* The four influences and their four weights that end a skinned vertex. */
		constexpr uint32_t InfluenceFloats{8};
	}

	/* A bone index is trusted only inside the bound matrices: imported files can carry anything, and a read past the
	 * set's range would take another instance's matrices (or fault). Such an influence weighs 0. The frame vectors are
	 * normalised unless the skin matrix flattens them to nothing, when the source vector is kept. */
	const std::string SkinnedGeometryProcessor::ShaderSource{R"GLSL(#version 450
#extension GL_EXT_buffer_reference2 : require
#extension GL_EXT_buffer_reference_uvec2 : require
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 64) in;

layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer SourceVertices
{
	float v[];
};

layout(buffer_reference, scalar, buffer_reference_align = 4) writeonly buffer MirrorVertices
{
	float v[];
};

layout(set = 0, binding = 0, std430) readonly buffer SkinningMatrices
{
	mat4 bones[];
} ubSkinningMatrices;

layout(push_constant, scalar) uniform PushConstants
{
	uvec2 srcAddress;
	uvec2 dstAddress;
	uint vertexCount;
	uint floatsPerVertex;
	uint tbnMode;
	uint influenceOffset;
} pc;

vec3
readVector (SourceVertices source, uint offset)
{
	return vec3(source.v[offset], source.v[offset + 1u], source.v[offset + 2u]);
}

void
writeVector (MirrorVertices mirror, uint offset, vec3 value)
{
	mirror.v[offset] = value.x;
	mirror.v[offset + 1u] = value.y;
	mirror.v[offset + 2u] = value.z;
}

void
writeFrameVector (SourceVertices source, MirrorVertices mirror, uint offset, mat3 skin)
{
	const vec3 turned = skin * readVector(source, offset);

	if ( dot(turned, turned) > 0.0 )
	{
		writeVector(mirror, offset, normalize(turned));
	}
}

void
main ()
{
	const uint i = gl_GlobalInvocationID.x;

	if ( i >= pc.vertexCount )
	{
		return;
	}

	SourceVertices source = SourceVertices(pc.srcAddress);
	MirrorVertices mirror = MirrorVertices(pc.dstAddress);
	const uint base = i * pc.floatsPerVertex;

	for ( uint k = 0u; k < pc.floatsPerVertex; ++k )
	{
		mirror.v[base + k] = source.v[base + k];
	}

	/* Two matrices per bone: the current pose at 2b, the previous frame's at 2b + 1. */
	const float boneCount = float(uint(ubSkinningMatrices.bones.length()) / 2u);
	const uint influences = base + pc.influenceOffset;
	mat4 skin = mat4(0.0);

	for ( uint k = 0u; k < 4u; ++k )
	{
		const float bone = source.v[influences + k];

		if ( bone >= 0.0 && bone < boneCount )
		{
			skin += source.v[influences + 4u + k] * ubSkinningMatrices.bones[uint(bone) * 2u];
		}
	}

	writeVector(mirror, base, (skin * vec4(readVector(source, base), 1.0)).xyz);

	if ( pc.tbnMode == 0u )
	{
		return;
	}

	const mat3 skin3 = mat3(skin);

	writeFrameVector(source, mirror, base + 3u, skin3);

	if ( pc.tbnMode != 1u )
	{
		writeFrameVector(source, mirror, base + 6u, skin3);
		writeFrameVector(source, mirror, base + 9u, skin3);
	}
}
)GLSL"};

	SkinnedGeometryProcessor::SkinnedGeometryProcessor () noexcept = default;

	// The pipeline is destroyed before this object lets go of the layout it was created with.
	SkinnedGeometryProcessor::~SkinnedGeometryProcessor ()
	{
		if ( m_pipeline != nullptr )
		{
			m_pipeline->destroyFromHardware();
			m_pipeline.reset();
		}

		m_pipelineLayout.reset();
	}

	bool
	SkinnedGeometryProcessor::initialize (Renderer & renderer)
	{
		// Only picks the three services out of the renderer; the work and the errors are in the
		// other overload.
		return this->initialize(renderer.device(), renderer.layoutManager(), renderer.shaderManager());
	}

	// Everything is built in locals and stored in the members only at the end. A failure at any
	// step therefore leaves the members untouched, and after a failed first call recordDispatch()
	// finds no pipeline and records nothing.
	bool
	SkinnedGeometryProcessor::initialize (const std::shared_ptr< Vulkan::Device > & device, Vulkan::LayoutManager & layoutManager, Tessaline::ShaderManager & shaderManager)
	{
		/* Step 0: the pass reaches its vertices through device addresses laid out with the scalar rules. */
		if ( device == nullptr || !device->bufferDeviceAddressEnabled() || !device->scalarBlockLayoutEnabled() )
		{
			TraceError{TracerTag} << "The device does not enable buffer device addresses and scalar block layouts !";

			return false;
		}

		/* Step 1: the skinning matrices' layout, shared with the vertex stages. */
		const auto setLayout = Tessaline::Generator::getSkinningDescriptorSetLayout(layoutManager);

		if ( setLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the skinning descriptor set layout !";

			return false;
		}

		/* Step 2: the pipeline layout. */
		auto pipelineLayout = std::make_shared< Vulkan::PipelineLayout >(device, "SkinnedGeometryProcessorPipelineLayout", Vulkan::PipelineLayout::SetLayouts{setLayout},
			Vulkan::PipelineLayout::PushConstantRanges{VkPushConstantRange{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants)}});

		// The push constant range takes its size from the C++ structure, which has to match the
		// shader's block in order and size: two addresses of 8 bytes, then four 32-bit numbers, 32
		// bytes in all. A field changed on one side must change on the other.
		if ( !pipelineLayout->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout !";

			return false;
		}

		/* Step 3: the shader. */
		const auto module = shaderManager.getShaderModuleFromSourceCode(device, "SkinningMirror_CS", Tessaline::ShaderType::ComputeShader, ShaderSource);

		if ( module == nullptr )
		{
			TraceError{TracerTag} << "Failed to compile the skinning mirror compute shader !";

			return false;
		}

		/* Step 4: the pipeline. */
		auto pipeline = std::make_unique< Vulkan::ComputePipeline >(device, pipelineLayout);

		// The module is set first, and a refusal skips the creation. Both failures share the
		// cleanup below.
		if ( !pipeline->setShaderModule(*module) || !pipeline->createOnHardware() )
		{
			pipeline->destroyFromHardware();

			TraceError{TracerTag} << "Unable to create the compute pipeline !";

			return false;
		}

		// The layout is kept beside the pipeline because recordDispatch() needs its handle to bind
		// the set and push the constants.
		m_pipelineLayout = std::move(pipelineLayout);
		m_pipeline = std::move(pipeline);

		return true;
	}

	// Guards the dispatch itself: with these values every float index the shader computes stays
	// below vertexCount * floatsPerVertex. It does not know the buffers' sizes, which describe()
	// compares, nor whether the influences overlap the frame vectors, which holdsInfluences()
	// refuses.
	bool
	SkinnedGeometryProcessor::fits (const PushConstants & pushConstants) noexcept
	{
		// Widened to 64 bits so that the product below cannot wrap before it is compared.
		const auto floats = static_cast< uint64_t >(pushConstants.floatsPerVertex);

		if ( pushConstants.srcAddress == 0 || pushConstants.dstAddress == 0 )
		{
			return false;
		}

		/* The position and the frame vectors, then the influences and weights, inside one vertex. */
		if ( floats < 3U + frameFloats(pushConstants.tbnMode) || floats < InfluenceFloats || pushConstants.influenceOffset > floats - InfluenceFloats )
		{
			return false;
		}

		/* The shader indexes the floats of the whole buffer with 32-bit numbers. */
		return static_cast< uint64_t >(pushConstants.vertexCount) * floats <= std::numeric_limits< uint32_t >::max();
	}

	// Leaves the addresses alone, so the result describes a format but does not pass fits() until
	// describe() has filled them in.
	SkinnedGeometryProcessor::PushConstants
	SkinnedGeometryProcessor::vertexLayout (uint32_t vertexCount, uint32_t floatsPerVertex, uint32_t geometryFlags) noexcept
	{
		PushConstants pushConstants;
		pushConstants.vertexCount = vertexCount;
		pushConstants.floatsPerVertex = floatsPerVertex;

		// Tested before the normal, so a geometry with both flags gets the full frame. The shader
		// turns three vectors in that mode, at floats 3, 6 and 9, and a single one at float 3 when
		// the mode is 1.
		if ( (geometryFlags & Geometry::EnableTangentSpace) != 0 )
		{
			pushConstants.tbnMode = static_cast< uint32_t >(FrameMode::TangentSpace);
		}
		else if ( (geometryFlags & Geometry::EnableNormal) != 0 )
		{
			pushConstants.tbnMode = static_cast< uint32_t >(FrameMode::Normal);
		}

		// A vertex of 20 floats has its influences at 12: four bone indices at 12 to 15, their
		// weights at 16 to 19. A vertex shorter than 8 floats gets 0 instead of a wrapped
		// subtraction, and holdsInfluences() refuses it later.
		pushConstants.influenceOffset = floatsPerVertex >= InfluenceFloats ? floatsPerVertex - InfluenceFloats : 0;

		return pushConstants;
	}

	// Reads no address, so it can judge a format straight from vertexLayout(), before any mirror
	// buffer exists.
	bool
	SkinnedGeometryProcessor::holdsInfluences (const PushConstants & layout) noexcept
	{
		/* The influences end the vertex: they must not overlap the frame vectors. */
		if ( layout.floatsPerVertex < 3U + frameFloats(layout.tbnMode) + InfluenceFloats )
		{
			return false;
		}

		return static_cast< uint64_t >(layout.vertexCount) * layout.floatsPerVertex <= std::numeric_limits< uint32_t >::max();
	}

	// Tests the addresses, then the buffer sizes, then the format, so each failure gets its own
	// error. The result holds bare addresses and keeps neither buffer alive: both must outlive the
	// execution of the recorded commands.
	std::optional< SkinnedGeometryProcessor::PushConstants >
	SkinnedGeometryProcessor::describe (const Vulkan::Buffer & source, const Vulkan::Buffer & mirror, uint32_t vertexCount, uint32_t floatsPerVertex, uint32_t geometryFlags)
	{
		auto pushConstants = vertexLayout(vertexCount, floatsPerVertex, geometryFlags);
		pushConstants.srcAddress = source.deviceAddress();
		pushConstants.dstAddress = mirror.deviceAddress();

		if ( pushConstants.srcAddress == 0 || pushConstants.dstAddress == 0 )
		{
			TraceError{TracerTag} << "The source and mirror vertex buffers need device addresses !";

			return std::nullopt;
		}

		const auto bytes = static_cast< uint64_t >(vertexCount) * floatsPerVertex * sizeof(float);

		// Larger buffers are accepted. For 1000 vertices of 20 floats, each must hold at least
		// 80000 bytes.
		if ( source.bytes() < bytes || mirror.bytes() < bytes )
		{
			TraceError{TracerTag} << "The vertex buffers hold " << source.bytes() << " and " << mirror.bytes() << " bytes, not the " << bytes << " of " << vertexCount << " vertices of " << floatsPerVertex << " floats !";

			return std::nullopt;
		}

		// Both tests are needed: the first keeps the influences clear of the frame vectors, the
		// second checks the offset and the addresses the shader will use.
		if ( !holdsInfluences(pushConstants) || !fits(pushConstants) )
		{
			TraceError{TracerTag} << "A vertex of " << floatsPerVertex << " floats cannot hold a position, " << frameFloats(pushConstants.tbnMode) << " frame floats and the four influences with their weights !";

			return std::nullopt;
		}

		return pushConstants;
	}

	// Must be recorded outside a render pass, as any Vulkan dispatch. No barrier is recorded here:
	// the caller orders the pass after the writes of its inputs and before the reads of the
	// mirror.
	void
	SkinnedGeometryProcessor::recordDispatch (VkCommandBuffer commandBuffer, const PushConstants & pushConstants, VkDescriptorSet descriptorSet) const noexcept
	{
		// Nothing to do is not an error, so these cases leave without a trace. The mirror then
		// keeps its former content.
		if ( m_pipeline == nullptr || descriptorSet == VK_NULL_HANDLE || pushConstants.vertexCount == 0 )
		{
			return;
		}

		// Checked again because the structure may have been filled or changed without describe().
		if ( !fits(pushConstants) )
		{
			TraceError{TracerTag} << "The skinning pass of " << pushConstants.vertexCount << " vertices of " << pushConstants.floatsPerVertex << " floats (frame mode " << pushConstants.tbnMode
								  << ", influences at " << pushConstants.influenceOffset << ") would reach outside its vertices: not recorded !";

			return;
		}

		const auto layout = m_pipelineLayout->handle();

		vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->handle());
		// The range bound by this set also decides how many bones the shader accepts: it halves
		// the matrix count, as each bone has two, and an index beyond gets no weight.
		vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &descriptorSet, 0, nullptr);
		vkCmdPushConstants(commandBuffer, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PushConstants), &pushConstants);
		// A group handles 64 vertices, so 1000 vertices need 16 groups, or 1024 invocations; the
		// last 24 see an index past vertexCount and return at once.
		vkCmdDispatch(commandBuffer, groupCount(pushConstants.vertexCount), 1, 1);
	}
}
