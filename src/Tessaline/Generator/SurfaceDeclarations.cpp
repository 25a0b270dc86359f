/*
 * Supplies the shader generators with what a heightfield surface, an ocean surface or a skinned
 * mesh needs on both sides of a descriptor set: the Vulkan set layout, looked up or built by name,
 * and, for the two surfaces, the matching GLSL samplers, uniform block and functions. The GLSL is
 * assembled from strings, with shared snippets for coordinates, pixel footprint and cascade count.
 * The binding numbers in the layouts and in the declarations must agree, as must the names used
 * inside the GLSL text. Functions are declared callee first, and the ones using derivatives go
 * only to fragment stages.
 */
#include "SurfaceDeclarations.hpp"

#include <initializer_list>
#include <string>

#include "Tessaline/AbstractShader.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/LayoutManager.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	namespace
	{
		/** @brief One binding of a shared layout: number, descriptor type, stages. */
		struct LayoutBinding
		{
			uint32_t binding;
			VkDescriptorType type;
			VkShaderStageFlags stages;
		};

		/* The layout registered under the name, else a new one with these bindings, created and registered by the
		 * manager (another thread's equal layout wins the registration and is answered). */
		std::shared_ptr< Vulkan::DescriptorSetLayout >
		getSharedLayout (Vulkan::LayoutManager & layoutManager, const char * name, std::initializer_list< LayoutBinding > bindings)
		{
			// A hit is returned without looking at the bindings, so one name must stand for one
			// binding list: a second list under the same name would be silently ignored.
			if ( auto layout = layoutManager.getDescriptorSetLayout(name); layout != nullptr )
			{
				return layout;
			}

			auto layout = layoutManager.prepareNewDescriptorSetLayout(name, 0);

			if ( layout == nullptr )
			{
				return nullptr;
			}

			// A Vulkan set layout is fixed once created, so every binding has to be declared
			// before the creation below. Each one holds a single descriptor and no immutable
			// sampler; the first refusal gives up with null.
			for ( const auto & binding : bindings )
			{
				if ( !layout->declare(VkDescriptorSetLayoutBinding{binding.binding, binding.type, 1, binding.stages, nullptr}, 0) )
				{
					return nullptr;
				}
			}

			if ( !layoutManager.createDescriptorSetLayout(layout) )
			{
				return nullptr;
			}

			return layout;
		}

		[[nodiscard]]
		bool
		meshShadersUsable (const Vulkan::LayoutManager & layoutManager) noexcept
		{
			// The null test must come first, since it keeps the second call from going through a
			// missing device; without a device the answer is false.
			return layoutManager.device() != nullptr && layoutManager.device()->meshShadersUsable();
		}

		/* The world-addressed clipmap coordinates of a level: not reduced to [0, 1], the sampler repeats. */
		constexpr auto LevelCoordinates{"vec3 uvw = vec3(((xz / hfSurface.levels[level].w) + 0.5) / hfSurface.grid.y, float(level));"};

		/* The larger component of the pixel footprint of xz. */
		constexpr auto PixelFootprint{"vec2 footprint = max(abs(dFdx(xz)), abs(dFdy(xz)));"};

		/* The cascades in use: at most three (the x, y and z components of "cascades"). */
		constexpr auto CascadeCount{"int cascadeCount = min(int(ocSurface.cascades.w), 3);"};

		/* The coordinates of cascade c. */
		constexpr auto CascadeCoordinates{"vec3(xz / ocSurface.cascades[c], float(c))"};

		UniformBlock
		heightfieldSurfaceBlock (uint32_t set)
		{
			// The order of the members fixes their std140 offsets, so whatever fills the buffer
			// must write the same order. With vec4 only there is no padding: 3 + 8 + 16 vectors
			// make 432 bytes.
			UniformBlock block{set, 2, MemoryLayout::Std140, "HeightfieldSurface", "hfSurface"};
			block.addMember(VariableType::Vec4, "grid");
			block.addMember(VariableType::Vec4, "height");
			block.addMember(VariableType::Vec4, "textureCoordinates");
			// Per level, as the functions below read it: x and y are the centre in the XZ plane, z
			// the half size, w the world distance between two texels. The size of 8 is also the
			// upper clamp of levelCount in hfPixelNormalAt; change both together.
			block.addArrayMember(VariableType::Vec4, "levels", 8);
			block.addArrayMember(VariableType::Vec4, "levelsOfDetail", 16);

			return block;
		}

		UniformBlock
		oceanSurfaceBlock (uint32_t set)
		{
			// The same std140 rule as for the heightfield block: 4 + 16 vectors make 320 bytes. In
			// "cascades", x, y and z are the world sizes of up to three cascades and w is their
			// number.
			UniformBlock block{set, 2, MemoryLayout::Std140, "OceanSurface", "ocSurface"};
			block.addMember(VariableType::Vec4, "grid");
			block.addMember(VariableType::Vec4, "level");
			block.addMember(VariableType::Vec4, "cascades");
			block.addMember(VariableType::Vec4, "textureCoordinates");
			block.addArrayMember(VariableType::Vec4, "levelsOfDetail", 16);

			return block;
		}

		Function
		heightFunction ()
		{
			Function function{"hfHeight", "float"};
			function.addInParameter("vec2", "xz");
			function.addInParameter("int", "level");

			// The half texel puts a sample point on a texel centre: with a spacing of 2 and grid.y
			// at 256, x = 10 gives (5 + 0.5) / 256. The texture value is then scaled by height.x
			// and shifted by height.y, so 0.5 with 100 and -20 gives 30. The explicit level of
			// textureLod lets stages without derivatives call this.
			Code{function, Location::Main} << LevelCoordinates << Line::End
				<< "return textureLod(hfHeights, uvw, 0.0).r * hfSurface.height.x + hfSurface.height.y;";

			return function;
		}

		Function
		heightfieldNormalFunction ()
		{
			Function function{"hfNormalAt", "vec3"};
			function.addInParameter("vec2", "xz");
			function.addInParameter("int", "level");

			// X and Z read from a filtered texture can have a squared length slightly over 1; the
			// max keeps the square root from a negative argument, which GLSL leaves undefined.
			// Example: (0.6, 0.0) gives Y = 0.8.
			Code{function, Location::Main} << "/* A heightfield normal always points up: Y is rebuilt from X and Z. */" << Line::End
				<< LevelCoordinates << Line::End
				<< "vec2 normalXZ = textureLod(hfNormals, uvw, 0.0).rg;" << Line::End
				<< "return vec3(normalXZ.x, sqrt(max(1.0 - dot(normalXZ, normalXZ), 0.0)), normalXZ.y);";

			return function;
		}

		/* The normal of this pixel, blended between the two levels around the finer of the wanted level of detail and the
		 * finest level that holds the point; the last tenth of each level's half size blends toward the next level. */
		Function
		heightfieldPixelNormalFunction ()
		{
			Function function{"hfPixelNormalAt", "vec3"};
			function.addInParameter("vec2", "xz");

			// The loop takes the first level holding the point, so levels must run from fine to
			// coarse; if none does, the last one stays. The larger number, that is the coarser
			// level, wins. Example: grid.x = 1 and a footprint of 4 give wanted = 2; at reach 95
			// in level 0 with half size 100, finest = (95 - 90) / 10 = 0.5, so level 2 is used.
			// The inner max keeps log2 from going below 0, and upper is capped so that the last
			// level blends with itself.
			Code{function, Location::Main} << "int levelCount = clamp(int(hfSurface.grid.z), 1, 8);" << Line::End
				<< PixelFootprint << Line::End
				<< "float wanted = log2(max(max(footprint.x, footprint.y) / hfSurface.grid.x, 1.0));" << Line::End
				<< "float finest = float(levelCount - 1);" << Line::Blank
				<< "for ( int level = 0; level < levelCount; level++ )" << Line::End
				<< "{" << Line::End
				<< "\tvec4 extent = hfSurface.levels[level];" << Line::End
				<< "\tfloat reach = max(abs(xz.x - extent.x), abs(xz.y - extent.y));" << Line::Blank
				<< "\tif ( reach < extent.z )" << Line::End
				<< "\t{" << Line::End
				<< "\t\tfinest = float(level) + clamp((reach - extent.z * 0.9) / (extent.z * 0.1), 0.0, 1.0);" << Line::End
				<< "\t\tbreak;" << Line::End
				<< "\t}" << Line::End
				<< "}" << Line::Blank
				<< "float selected = min(max(wanted, finest), float(levelCount - 1));" << Line::End
				<< "int lower = int(floor(selected));" << Line::End
				<< "int upper = min(lower + 1, levelCount - 1);" << Line::Blank
				<< "return normalize(mix(hfNormalAt(xz, lower), hfNormalAt(xz, upper), selected - float(lower)));";

			return function;
		}

		/* 1 while the sampling step is at most two texels of the cascade, falling smoothly to 0 at four texels. */
		Function
		cascadeWeightFunction ()
		{
			Function function{"ocCascadeWeight", "float"};
			function.addInParameter("int", "cascade");
			function.addInParameter("float", "step");

			// With a texel of 0.5 the weight is 1 up to a step of 1.0, 0.5 at 1.5 and 0 from 2.0
			// on, which drops waves too short for the sampling distance. The constant must be an
			// integer: to_string of a floating one already has a decimal point, and the added ".0"
			// would make an invalid literal.
			Code{function, Location::Main} << "float texel = ocSurface.cascades[cascade] / " << std::to_string(OceanCascadeTexels) << ".0;" << Line::End
				<< "return 1.0 - smoothstep(2.0 * texel, 4.0 * texel, step);";

			return function;
		}

		/* The weighted sum over the cascades of a displacement map's xyz. */
		Function
		displacementFunction (const char * name, const char * sampler)
		{
			Function function{name, "vec3"};
			function.addInParameter("vec2", "xz");
			function.addInParameter("float", "step");

			// The sampler name is pasted into the text, so it must already be declared in the
			// stage. The w channel is left out here because ocNormalAt uses it as its cross term.
			// With no cascades the sum stays zero.
			Code{function, Location::Main} << CascadeCount << Line::End
				<< "vec3 displacement = vec3(0.0);" << Line::Blank
				<< "for ( int c = 0; c < cascadeCount; c++ )" << Line::End
				<< "{" << Line::End
				<< "\tdisplacement += ocCascadeWeight(c, step) * textureLod(" << sampler << ", " << CascadeCoordinates << ", 0.0).xyz;" << Line::End
				<< "}" << Line::Blank
				<< "return displacement;";

			return function;
		}

		Function
		oceanNormalFunction ()
		{
			Function function{"ocNormalAt", "vec3"};
			function.addInParameter("vec2", "xz");
			function.addInParameter("float", "step");

			// The slopes hold the height derivatives along X and Z in x and y, and the horizontal
			// stretch in z and w. The tangents start from the unit axes, so zero weights give (0,
			// 1, 0). The order of the cross product matters, as swapping it turns the normal down.
			// Example: slopes.x = 1 alone gives tangentX = (1, 1, 0) and a normal of (-0.71, 0.71,
			// 0).
			Code{function, Location::Main} << CascadeCount << Line::End
				<< "vec4 slopes = vec4(0.0);" << Line::End
				<< "float crossTerm = 0.0;" << Line::Blank
				<< "for ( int c = 0; c < cascadeCount; c++ )" << Line::End
				<< "{" << Line::End
				<< "\tfloat weight = ocCascadeWeight(c, step);" << Line::End
				<< "\tvec3 uvw = " << CascadeCoordinates << ";" << Line::Blank
				<< "\tslopes += weight * textureLod(ocSlopes, uvw, 0.0);" << Line::End
				<< "\tcrossTerm += weight * textureLod(ocDisplacement, uvw, 0.0).w;" << Line::End
				<< "}" << Line::Blank
				<< "vec3 tangentX = vec3(1.0 + slopes.z, slopes.x, crossTerm);" << Line::End
				<< "vec3 tangentZ = vec3(crossTerm, slopes.y, 1.0 + slopes.w);" << Line::Blank
				<< "return normalize(cross(tangentZ, tangentX));";

			return function;
		}

		/* The heightfield's per-pixel normal function, for the ocean: the fragment stage calls one name for either surface. */
		Function
		oceanPixelNormalFunction ()
		{
			Function function{"hfPixelNormalAt", "vec3"};
			function.addInParameter("vec2", "xz");

			Code{function, Location::Main} << PixelFootprint << Line::Blank
				<< "return ocNormalAt(xz, max(footprint.x, footprint.y));";

			return function;
		}

		/* The red channel of the foam at layer uvw.z, filtered by a cubic B-spline through four bilinear reads. */
		Function
		foamBSplineFunction ()
		{
			Function function{"ocFoamBSpline", "float"};
			function.addInParameter("vec3", "uvw");

			// Each bilinear read merges two of the four spline weights per axis, so the sampler
			// must filter linearly. Example with f = 0: the weights are 1/6, 4/6, 1/6 and 0, so g0
			// = 5/6 and p0 lies at i + 0.3, where the hardware mixes texels i - 1 and i by 0.2 and
			// 0.8. Neither g0 nor g1 falls below 1/6, so the divisions hold.
			Code{function, Location::Main} << "vec2 size = vec2(textureSize(ocFoam, 0).xy);" << Line::End
				<< "vec2 st = uvw.xy * size - 0.5;" << Line::End
				<< "vec2 i = floor(st);" << Line::End
				<< "vec2 f = st - i;" << Line::End
				<< "vec2 f2 = f * f;" << Line::End
				<< "vec2 f3 = f2 * f;" << Line::Blank
				<< "vec2 w0 = (1.0 - f) * (1.0 - f) * (1.0 - f) / 6.0;" << Line::End
				<< "vec2 w1 = (3.0 * f3 - 6.0 * f2 + 4.0) / 6.0;" << Line::End
				<< "vec2 w3 = f3 / 6.0;" << Line::End
				<< "vec2 w2 = 1.0 - w0 - w1 - w3;" << Line::Blank
				<< "vec2 g0 = w0 + w1;" << Line::End
				<< "vec2 g1 = w2 + w3;" << Line::End
				<< "vec2 p0 = (i - 0.5 + w1 / g0) / size;" << Line::End
				<< "vec2 p1 = (i + 1.5 + w3 / g1) / size;" << Line::Blank
				<< "return g0.y * (g0.x * textureLod(ocFoam, vec3(p0.x, p0.y, uvw.z), 0.0).r + g1.x * textureLod(ocFoam, vec3(p1.x, p0.y, uvw.z), 0.0).r)" << Line::End
				<< "\t+ g1.y * (g0.x * textureLod(ocFoam, vec3(p0.x, p1.y, uvw.z), 0.0).r + g1.x * textureLod(ocFoam, vec3(p1.x, p1.y, uvw.z), 0.0).r);";

			return function;
		}

		Function
		whitecapFunction ()
		{
			Function function{"ocWhitecapAt", "float"};
			function.addInParameter("vec2", "xz");

			// Multiplying the uncovered shares joins the cascades without passing 1: two coverages
			// of 0.5 give 1 - 0.5 * 0.5 = 0.75, where a sum would saturate. The clamp keeps each
			// factor within [0, 1].
			Code{function, Location::Main} << PixelFootprint << Line::End
				<< "float step = max(footprint.x, footprint.y);" << Line::End
				<< CascadeCount << Line::End
				<< "float clear = 1.0;" << Line::Blank
				<< "for ( int c = 0; c < cascadeCount; c++ )" << Line::End
				<< "{" << Line::End
				<< "\tclear *= 1.0 - clamp(ocCascadeWeight(c, step) * ocFoamBSpline(" << CascadeCoordinates << "), 0.0, 1.0);" << Line::End
				<< "}" << Line::Blank
				<< "return 1.0 - clear;";

			return function;
		}
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	getHeightfieldSurfaceDescriptorSetLayout (Vulkan::LayoutManager & layoutManager)
	{
		VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

		// The task and mesh stage bits belong to the mesh shader extension, so they are added only
		// where the device can use them.
		if ( meshShadersUsable(layoutManager) )
		{
			stages |= VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT;
		}

		return getSharedLayout(layoutManager, HeightfieldSurfaceLayoutName, {
			{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, stages},
			{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, stages},
			{2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, stages}
		});
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	getOceanSurfaceDescriptorSetLayout (Vulkan::LayoutManager & layoutManager)
	{
		constexpr VkShaderStageFlags Stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

		// One set serves both stages although each declares only part of it: binding 3 is read by
		// the fragment declarations and binding 4 by the others.
		return getSharedLayout(layoutManager, OceanSurfaceLayoutName, {
			{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, Stages},
			{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, Stages},
			{2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, Stages},
			{3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, Stages},
			{4, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, Stages}
		});
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	getSkinningDescriptorSetLayout (Vulkan::LayoutManager & layoutManager)
	{
		/* The compute stage is the skinned geometry processor's, which poses the vertices of ray-traced meshes. */
		VkShaderStageFlags stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_COMPUTE_BIT;

		// Unlike the heightfield, only the mesh stage is added, so a task shader cannot read this
		// buffer.
		if ( meshShadersUsable(layoutManager) )
		{
			stages |= VK_SHADER_STAGE_MESH_BIT_EXT;
		}

		return getSharedLayout(layoutManager, SkinningLayoutName, {
			{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, stages}
		});
	}

	bool
	declareHeightfieldSurface (AbstractShader & stage, uint32_t set, bool fragmentStage)
	{
		// Samplers and block come before the functions that name them. The chain stops at the
		// first refusal and does not take back what the stage has already accepted.
		if ( !stage.declare(Sampler{set, 0, "sampler2DArray", "hfHeights"}) ||
			 !stage.declare(Sampler{set, 1, "sampler2DArray", "hfNormals"}) ||
			 !stage.declare(heightfieldSurfaceBlock(set)) ||
			 !stage.declare(heightFunction()) ||
			 !stage.declare(heightfieldNormalFunction()) )
		{
			return false;
		}

		// The pixel normal needs dFdx and dFdy, hence the fragment stage only, and it calls
		// hfNormalAt, declared just above.
		return !fragmentStage || stage.declare(heightfieldPixelNormalFunction());
	}

	bool
	declareOceanSurface (AbstractShader & stage, uint32_t set, bool fragmentStage)
	{
		if ( !stage.declare(Sampler{set, 0, "sampler2DArray", "ocDisplacement"}) ||
			 !stage.declare(Sampler{set, 1, "sampler2DArray", "ocSlopes"}) )
		{
			return false;
		}

		// The two samplers exclude each other: foam is only needed for whitecaps, and the previous
		// displacement only outside the fragment stage.
		const bool thirdSampler = fragmentStage ?
			stage.declare(Sampler{set, 3, "sampler2DArray", "ocFoam"}) :
			stage.declare(Sampler{set, 4, "sampler2DArray", "ocPreviousDisplacement"});

		// ocCascadeWeight has to precede the displacement, normal and whitecap functions, which
		// all call it.
		if ( !thirdSampler || !stage.declare(oceanSurfaceBlock(set)) || !stage.declare(cascadeWeightFunction()) )
		{
			return false;
		}

		// The previous displacement is weighted with the current block and the same step, so it
		// differs from ocDisplacementAt only by the texture read.
		if ( !fragmentStage && !stage.declare(displacementFunction("ocPreviousDisplacementAt", "ocPreviousDisplacement")) )
		{
			return false;
		}

		if ( !stage.declare(displacementFunction("ocDisplacementAt", "ocDisplacement")) || !stage.declare(oceanNormalFunction()) )
		{
			return false;
		}

		if ( !fragmentStage )
		{
			return true;
		}

		// ocFoamBSpline must stay ahead of ocWhitecapAt, its caller.
		return stage.declare(oceanPixelNormalFunction()) && stage.declare(foamBSplineFunction()) && stage.declare(whitecapFunction());
	}
}
