/*
 * Renders the sun's cloud shadow map by marching each texel's light ray through the cloud boxes it
 * crosses. The owner creates the target, pipeline and per-frame resources once, then each
 * recording turns the clouds and the light matrix into a uniform block, uploads it to the current
 * frame's buffer and draws one fullscreen pass. The shader text is assembled from shared cloud
 * functions, the block members and the march. The block's C++ and GLSL layouts must match byte for
 * byte, and the descriptor set numbers in the text must follow the order used in the pipeline
 * layout.
 */
#include "CloudShadowMap.hpp"

#include <algorithm>
#include <string>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Renderer.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr auto ShaderName{"CloudShadowMap_FS"};
	}

	// Mirrors ShadowBlock member by member: 64 bytes of matrix, two vec4 of 16 bytes, then 32
	// clouds of 112 bytes, 3680 in all. The literal 32 must follow MaxCloudBlocks.
	const std::string_view CloudShadowMap::BlockMembersGLSL{
		"\tmat4 mapToWorld;\n"
		"\tvec4 lightDirection;\n"
		"\tvec4 parameters;\n"
		"\tOvCloud clouds[32];\n"};

	/* Each texel's ray crosses the map plane at depth 0 and runs range metres either way along the light; the march
	 * covers the union of the crossed boxes only, and every sample adds the extinction of each box it lies in. */
	const std::string_view CloudShadowMap::MarchGLSL{R"(const int MaxClouds = 32;
const int MaxCrossed = 8;

layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outBeer;

float ovCloudShadowDensity (OvCloud cloud, vec3 uvw);

void main ()
{
	vec3 lightDirection = ovShadow.lightDirection.xyz;
	float range = ovShadow.parameters.x;
	int steps = max(int(ovShadow.parameters.y), 1);
	int count = min(int(ovShadow.lightDirection.w), MaxClouds);
	vec3 origin = (ovShadow.mapToWorld * vec4(vUV, 0.0, 1.0)).xyz;

	float enter[MaxCrossed];
	float leave[MaxCrossed];
	int crossed[MaxCrossed];
	int crossedCount = 0;
	float first = range;
	float last = -range;

	for ( int i = 0; i < count && crossedCount < MaxCrossed; ++i )
	{
		OvCloud cloud = ovShadow.clouds[i];
		vec2 hit = ovCloudIntersectBox(ovCloudToBox(cloud, origin), ovCloudToBoxDirection(cloud, lightDirection));
		hit.x = max(hit.x, -range);
		hit.y = min(hit.y, range);

		if ( hit.x < hit.y )
		{
			enter[crossedCount] = hit.x;
			leave[crossedCount] = hit.y;
			crossed[crossedCount] = i;
			crossedCount += 1;
			first = min(first, hit.x);
			last = max(last, hit.y);
		}
	}

	if ( crossedCount == 0 )
	{
		outBeer = vec4(range, 0.0, 0.0, 1.0);

		return;
	}

	float stepLength = (last - first) / float(steps);
	float front = range;
	float back = -range;
	float opticalDepth = 0.0;

	for ( int i = 0; i < steps; ++i )
	{
		float depth = first + (float(i) + 0.5) * stepLength;
		float sigmaT = 0.0;

		for ( int c = 0; c < crossedCount; ++c )
		{
			if ( enter[c] <= depth && depth < leave[c] )
			{
				OvCloud cloud = ovShadow.clouds[crossed[c]];
				vec3 box = ovCloudToBox(cloud, origin + lightDirection * depth);
				sigmaT += ovCloudShadowDensity(cloud, box * 0.5 + 0.5) * cloud.centerAndExtinction.w;
			}
		}

		if ( sigmaT > 0.0 )
		{
			front = min(front, depth - 0.5 * stepLength);
			back = max(back, depth + 0.5 * stepLength);
			opticalDepth += sigmaT * stepLength;
		}
	}

	if ( opticalDepth <= 1.0e-4 )
	{
		outBeer = vec4(range, 0.0, 0.0, 1.0);

		return;
	}

	outBeer = vec4(front, opticalDepth / max(back - front, stepLength), opticalDepth, 1.0);
}
)"};

	// Concatenates the pieces in the order GLSL needs: the cloud record before the block that
	// holds an array of it, the block before the march that reads it. The density function can
	// come last because the march declares its prototype.
	std::string
	CloudShadowMap::fragmentShaderSource ()
	{
		// The extension provides nonuniformEXT, needed because the texture slot can differ between
		// neighbouring fragments.
		std::string source{"#version 450\n#extension GL_EXT_nonuniform_qualifier : require\n\n"};
		source += CloudBlockGLSL;
		source += "layout(std140, set = 0, binding = 0) uniform OvCloudShadow\n{\n";
		source += BlockMembersGLSL;
		source += "} ovShadow;\n\nlayout(set = 1, binding = 2) uniform sampler3D textures3D[];\n\n";
		// A ray keeps the first eight boxes it crosses, in array order. With boxes crossed over
		// [100, 400] and [300, 700] and 48 steps, the march covers 600 m in steps of 12.5 m from a
		// first sample at 106.25; the eight samples between 300 and 400 add both extinctions.
		source += MarchGLSL;
		// Adding 0.5 before the conversion rounds the slot, stored as a float, to the nearest
		// integer. The read is fixed at mip level 1, half the full resolution on each axis.
		source += R"(
float ovCloudShadowDensity (OvCloud cloud, vec3 uvw)
{
	return textureLod(textures3D[nonuniformEXT(uint(cloud.shape.w + 0.5))], uvw, 1.0).r;
}
)";

		return source;
	}

	// Depends only on its arguments, so the block can be checked without a GPU.
	CloudShadowMap::ShadowBlock
	CloudShadowMap::shadowBlock (const std::array< CloudBlock, MaxCloudBlocks > & clouds, uint32_t count, const Base::Math::Matrix< 4, float > & worldToMap, float range) noexcept
	{
		ShadowBlock block;

		const auto mapToWorld = worldToMap.inverse();
		std::copy_n(mapToWorld.data(), 16, block.mapToWorld.begin());
		// Elements 2, 6 and 10 are the third row of a column-major matrix, the direction in which
		// map depth grows. The row is not normalised here, so it must already have unit length for
		// march distances to be metres. The count travels as a float in w and the shader converts
		// it back.
		block.lightDirection = {worldToMap[2], worldToMap[6], worldToMap[10], static_cast< float >(std::min(count, MaxCloudBlocks))};
		/* A NaN range takes the floor as well. */
		block.parameters = {range > MinimumRange ? range : MinimumRange, StepCount, 0.0F, 0.0F};
		// The whole array is copied; the shader stops at the count, so later entries have no
		// effect.
		block.clouds = clouds;

		return block;
	}

	CloudShadowMap::CloudShadowMap (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	CloudShadowMap::~CloudShadowMap ()
	{
		this->destroy();
	}

	// Works in dependency order: the pipeline needs the target and the pipeline layout, and the
	// sets need their layout. A failure returns at once and leaves what was already made in place
	// until destroy().
	bool
	CloudShadowMap::create (uint32_t /*width*/, uint32_t /*height*/)
	{
		auto & renderer = this->renderer();
		const auto & bindlessLayout = renderer.bindlessTextureManager().descriptorSetLayout();

		if ( bindlessLayout == nullptr )
		{
			TraceError{TracerTag} << "The bindless texture table is not available: the cloud shapes cannot be read !";

			return false;
		}

		if ( !m_target->create(renderer, m_resolution, m_resolution, TargetFormat, "CloudShadowMap") )
		{
			TraceError{TracerTag} << "Failed to create the cloud shadow map target !";

			return false;
		}

		const auto setLayout = this->getInputLayout(0, 1);

		if ( setLayout == nullptr )
		{
			return false;
		}

		// The position in this list is the set number in the shader: the uniform block's layout is
		// set 0, the bindless table set 1. Swapping them would break the GLSL declarations.
		m_pipelineLayout = renderer.layoutManager().getPipelineLayout({setLayout, bindlessLayout}, {});

		if ( m_pipelineLayout == nullptr )
		{
			return false;
		}

		m_pipeline = this->createFullscreenPipeline(TracerTag, "CloudShadowMap", {ShaderName, fragmentShaderSource()}, m_pipelineLayout, *m_target);

		if ( m_pipeline == nullptr )
		{
			return false;
		}

		m_descriptorSets = this->createPerFrameDescriptorSets(setLayout, TracerTag, "CloudShadowMap_DescSet");
		m_uniformBuffers = this->createPerFrameUniformBuffers(sizeof(ShadowBlock), TracerTag, "CloudShadowMap_UBO");

		// The loop below pairs sets and buffers by index, so the two counts must agree.
		if ( m_descriptorSets.empty() || m_uniformBuffers.size() != m_descriptorSets.size() )
		{
			return false;
		}

		// Each set is tied to its own buffer once; recording then changes only the buffer's
		// content, not the descriptors.
		for ( size_t frame = 0; frame < m_descriptorSets.size(); ++frame )
		{
			if ( !m_descriptorSets[frame]->writeUniformBufferObject(0, *m_uniformBuffers[frame]) )
			{
				return false;
			}
		}

		// For example, 4096 m over 1024 texels gives 4 m per texel. The maximum avoids dividing by
		// a zero resolution.
		TraceInfo{TracerTag} << "Cloud shadow map created: " << m_resolution << "² texels over " << m_coverage << " m (" <<
			m_coverage / static_cast< float >(std::max(m_resolution, 1U)) << " m per texel).";

		return true;
	}

	// Undoes create() in reverse order. The target object itself survives, emptied, so holders of
	// the shared pointer from target() keep a valid pointer.
	void
	CloudShadowMap::destroy () noexcept
	{
		m_uniformBuffers.clear();
		m_descriptorSets.clear();
		m_pipeline.reset();
		m_pipelineLayout.reset();
		m_target->destroy();
	}

	bool
	CloudShadowMap::record (const Vulkan::CommandBuffer & commandBuffer, const std::array< CloudBlock, MaxCloudBlocks > & clouds, uint32_t count, const Base::Math::Matrix< 4, float > & worldToMap, float range)
	{
		const auto frame = this->renderer().currentFrameIndex();
		const auto * bindlessSet = this->renderer().bindlessTextureManager().descriptorSet();

		// The frame index is checked against both lists before either is indexed, and a null
		// pipeline means the map was not created.
		if ( m_pipeline == nullptr || frame >= m_uniformBuffers.size() || frame >= m_descriptorSets.size() || bindlessSet == nullptr )
		{
			return false;
		}

		const auto block = shadowBlock(clouds, count, worldToMap, range);

		// Done before any command is recorded, so a failed upload leaves the command buffer
		// untouched.
		if ( !updateUniformBufferData(*m_uniformBuffers[frame], &block, sizeof(block)) )
		{
			return false;
		}

		// No push constants are passed, as the pipeline layout declares none; the bindless set
		// goes last, as set 1.
		recordFullscreenPass(commandBuffer, *m_target, *m_pipeline, *m_pipelineLayout, *m_descriptorSets[frame], nullptr, 0, bindlessSet);

		return true;
	}
}
