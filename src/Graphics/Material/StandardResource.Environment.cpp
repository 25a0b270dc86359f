/*
 * Writes GLSL as text: the methods declare the samplers, view block and functions they need on the
 * fragment stage, then append constants to the top of its code. No texture is read here; the
 * choices made in C++ fix which statements the shader holds, and uniforms supply the values later.
 * With scene rendering enabled, directions are worked out per pixel, otherwise the layers use
 * simpler reads. The layers share one scope of GLSL names, above all "reflectionI" and
 * "reflectionNormal", so the order is reflection, refraction, transmission, and the first one
 * present declares the shared frame. The clear coat comes after the reflection, whose names it
 * reuses.
 */
#include "StandardResource.hpp"

#include <algorithm>
#include <string>

#include "Graphics/RenderTarget/Abstract.hpp"
#include "Tessaline/CodeGeneratorInterface.hpp"
#include "Tessaline/Declaration/Function.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/LightGenerator.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Tracer.hpp"

/* The standard material's environment reads through the bindless texture table: the reflection, refraction and
 * transmission of the view's image-based-lighting cubemaps, the grab-pass transmission with its dispersion and the
 * depth-based water opacity, and the clear coat's own reflection. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace Tessaline::Keys::ShaderVariable;
		using Tessaline::Declaration::Sampler;
		using Tessaline::Line;
		using Tessaline::MaterialUB;

		// The same constant names the array in its declaration and in the index expressions, so
		// the two cannot drift apart.
		constexpr auto BindlessCube{"uBindlessTexturesCube"};
		constexpr auto Bindless2D{"uBindlessTextures2D"};
		// Bindings inside the PerBindless set. Each goes with one sampler type: 3 with
		// samplerCube, 1 with sampler2D.
		constexpr uint32_t BindlessCubeBinding{3};
		constexpr uint32_t Bindless2DBinding{1};
		/* The view's cubemaps (Tessaline::ViewIBLCubeIndex): 0 the environment, 2 the prefiltered one. */
		constexpr uint32_t EnvironmentCubeSlot{0};
		// Read with an explicit mip level by the reflection, the transmission and the clear coat;
		// the refraction reads the environment slot instead and ignores roughness.
		constexpr uint32_t PrefilteredCubeSlot{2};
		/* The fixed 2D slots of the table. */
		constexpr auto GrabPassSlot{"4"};
		// The 2D slots are text because they are pasted into the shader as literals, while the
		// cube slots are numbers handed to ViewIBLCubeIndex().
		constexpr auto SceneDepthSlot{"5"};

		/** @brief The view's cubemap of that slot in the bindless cube array. */
		std::string
		viewCube (uint32_t slot)
		{
			// Gives an expression, not a declaration: the array must already be declared on the
			// stage, which declareBindlessCubes() does.
			return std::string{BindlessCube} + "[nonuniformEXT(" + Tessaline::ViewIBLCubeIndex(slot) + ")]";
		}

		std::string
		table2D (const char * slot)
		{
			// For example, slot "4" gives uBindlessTextures2D[nonuniformEXT(4)].
			return std::string{Bindless2D} + "[nonuniformEXT(" + slot + ")]";
		}

		/** @brief The prefiltered cube's mip level of a roughness. */
		std::string
		roughnessLod (const std::string & roughness)
		{
			// Roughness 0.5 reads level 2.5 and roughness 1 reads level 5; the clamp keeps an
			// out-of-range roughness within those levels. The text has no outer parentheses, so
			// use it as a whole argument or initialiser.
			return "clamp(" + roughness + ", 0.0, 1.0) * 5.0";
		}

		/** @brief Indexes into the bindless arrays need the non-uniform qualifier; required once per stage. */
		void
		requireNonUniformIndexing (Tessaline::FragmentShader & fragmentShader)
		{
			// Several layers can call this on the same stage, so the lines already there are
			// searched for the extension name before another is added.
			if ( std::ranges::none_of(fragmentShader.extensions(), [] (const std::string & line) { return line.find("GL_EXT_nonuniform_qualifier") != std::string::npos; }) )
			{
				fragmentShader.setExtensionBehavior("GL_EXT_nonuniform_qualifier", "require");
			}
		}

		// The array has no size in the shader. GLSL needs GL_EXT_nonuniform_qualifier for that as
		// well as for the indexing, so callers run requireNonUniformIndexing() first. False means
		// the stage refused the declaration.
		bool
		declareBindlessArray (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader, uint32_t binding, const char * type, const char * name)
		{
			return fragmentShader.declare(Sampler{generator.setIndexes().set(Tessaline::SetType::PerBindless), binding, type, name, Sampler::UnsizedArray});
		}

		/** @brief The NDC offset of a refracted ray's exit point, halved to texture units; none for a ray that does not leave or crosses the eye. */
		Tessaline::Declaration::Function
		grabPassRefractionOffsetFunction ()
		{
			// Projects the point where the ray leaves the volume and subtracts the projected
			// surface point. NDC spans 2 units where a texture spans 1, hence the half. With
			// clipHere.xy at 0 and w at 2, and an exit at x 0.2 and w 2.5, the offset is 0.2 / 2.5
			// * 0.5 = 0.04 of the screen width.
			Tessaline::Declaration::Function function{"grabPassRefractionOffset", "vec2"};
			function.addInParameter("vec3", "refractDirView");
			function.addInParameter("vec3", "rayScale");
			function.addInParameter("vec4", "clipHere");
			function.addInParameter("mat4", "projection");
			// The zero-length test must come before inversesqrt(), which is undefined at 0. The
			// ray is projected with w = 0, as a displacement: added to clipHere it gives the
			// projection of the moved point, without counting the projection's translation twice.
			function.addInstruction(
				"\tconst float lengthSq = dot(refractDirView, refractDirView);\n"
				/* Total internal reflection: refract() gave the zero vector. */
				"\tif ( lengthSq <= 0.0 ) { return vec2(0.0); }\n"
				/* The view transform is rigid: the length in view space is the one in world space. */
				"\tconst vec3 exitOffset = refractDirView * inversesqrt(lengthSq) * rayScale;\n"
				"\tconst vec4 clipExit = clipHere + projection * vec4(exitOffset, 0.0);\n"
				"\tif ( clipExit.w <= 0.0 || clipHere.w <= 0.0 ) { return vec2(0.0); }\n"
				"\treturn (clipExit.xy / clipExit.w - clipHere.xy / clipHere.w) * 0.5;\n");

			return function;
		}
	}

	// Tells a layer whether an earlier one has already emitted the shared frame. GLSL refuses a
	// second declaration of a name in the same scope, and a missing one leaves "reflectionI"
	// undefined. With refraction and transmission but no reflection, refraction gets false and
	// declares the frame, then transmission gets true and skips it. The answer holds only while
	// the layers are generated in that order.
	bool
	StandardResource::environmentFrameDeclaredBefore (ComponentType layer) const noexcept
	{
		const bool reflects = this->isComponentPresent(ComponentType::Reflection) || m_reflectionFromEnvironment;

		// Refraction must not count itself as an earlier layer, so it asks about the reflection
		// alone.
		if ( layer == ComponentType::Refraction )
		{
			return reflects;
		}

		return reflects || this->isComponentPresent(ComponentType::Refraction) || m_refractionFromEnvironment;
	}

	// Common preparation of the three cubemap layers. The caller's refusal text is traced for the
	// sampler array alone. A false return means that no shading code of the layer has been
	// appended yet.
	bool
	StandardResource::declareBindlessCubes (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader, const char * refusal) const
	{
		requireNonUniformIndexing(fragmentShader);

		/* A refused view block is reported by the stage. */
		if ( !generator.declareViewUniformBlock(fragmentShader, 0) )
		{
			return false;
		}

		if ( !declareBindlessArray(generator, fragmentShader, BindlessCubeBinding, "samplerCube", BindlessCube) )
		{
			TraceError{ClassId} << refusal;

			return false;
		}

		return true;
	}

	bool
	StandardResource::generateBindlessReflectionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !this->declareBindlessCubes(generator, fragmentShader, "Failed to declare bindless cubemap sampler array !") )
		{
			return false;
		}

		const std::string roughness = this->roughnessInputExpression();

		// Without scene rendering, "svReflectionTexCoord" arrives from the vertex stage. The scene
		// path below declares a constant of that same name, computed per pixel, so the two paths
		// cannot be merged as they stand.
		if ( !generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << SurfaceReflectionColor << " = textureLod(" << viewCube(PrefilteredCubeSlot) << ", svReflectionTexCoord, " << roughnessLod(roughness) << ");";

			return true;
		}

		// Declared without asking environmentFrameDeclaredBefore(), because the reflection is the
		// first layer to need the frame.
		this->declareEnvironmentFrame(fragmentShader);

		// The roughness statement comes first, since it defines the "SurfaceReflectionRoughness"
		// that selects the mip level. It works from the raw normal, while the ray is reflected
		// about "reflectionNormal".
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			Tessaline::LightGenerator::specularAntialiasedRoughness({"SurfaceReflectionRoughness", "reflectionNormalRaw", roughness}) << Line::End <<
			"const vec3 reflectDir = reflect(reflectionI, reflectionNormal);" << Line::End <<
			"const vec3 svReflectionTexCoord = reflectDir;" << Line::End <<
			"const vec4 " << SurfaceReflectionColor << " = textureLod(" << viewCube(PrefilteredCubeSlot) << ", svReflectionTexCoord, " << roughnessLod("SurfaceReflectionRoughness") << ");";

		return true;
	}

	bool
	StandardResource::generateBindlessRefractionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !this->declareBindlessCubes(generator, fragmentShader, "Failed to declare bindless cubemap sampler array for refraction !") )
		{
			return false;
		}

		// Read below with texture(), so the mip level follows from the screen derivatives of the
		// direction and not from the roughness.
		const std::string cube = viewCube(EnvironmentCubeSlot);

		// One read along the direction interpolated from the vertex stage; dispersion is not
		// applied on this path.
		if ( !generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} << "const vec4 " << SurfaceRefractionColor << " = texture(" << cube << ", svRefractionTexCoord);";

			return true;
		}

		if ( !this->environmentFrameDeclaredBefore(ComponentType::Refraction) )
		{
			this->declareEnvironmentFrame(fragmentShader);
		}

		const std::string ior = MaterialUB("refractionIOR");

		// The property is tested while the code is generated, but its amount is read from the
		// uniform. A dispersion of 0 at generation leaves the three rays out of the shader,
		// whatever the uniform holds later. With an index of 1.5 and a dispersion of 2, the spread
		// is 0.5 * 2 / 20 = 0.05, so the ratios are about 0.678 for red, 0.667 for green and 0.656
		// for blue: blue bends most. At an index of 1 the spread vanishes and the rays coincide.
		if ( this->property(Dispersion) > 0.0F )
		{
			/* Chromatic dispersion: one ray per primary, spread around the base index. */
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
				"const float baseIOR = " << ior << ';' << Line::End <<
				"const float dispersionSpread = (baseIOR - 1.0) * " << MaterialUB("dispersion") << " / 20.0;" << Line::End <<
				"const float etaR = 1.0 / (baseIOR - dispersionSpread * 0.5);" << Line::End <<
				"const float etaG = 1.0 / baseIOR;" << Line::End <<
				"const float etaB = 1.0 / (baseIOR + dispersionSpread * 0.5);" << Line::End <<
				"const vec3 refractDirR = refract(reflectionI, reflectionNormal, etaR);" << Line::End <<
				"const vec3 refractDirG = refract(reflectionI, reflectionNormal, etaG);" << Line::End <<
				"const vec3 refractDirB = refract(reflectionI, reflectionNormal, etaB);" << Line::End <<
				"const float convergR = texture(" << cube << ", refractDirR).r;" << Line::End <<
				"const float convergG = texture(" << cube << ", refractDirG).g;" << Line::End <<
				"const float convergB = texture(" << cube << ", refractDirB).b;" << Line::End <<
				"const vec4 " << SurfaceRefractionColor << " = vec4(convergR, convergG, convergB, 1.0);";

			return true;
		}

		// The ratio is that of a ray entering the material from a medium of index 1; an index of 1
		// leaves the ray straight.
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const float refractionEta = 1.0 / " << ior << ';' << Line::End <<
			"const vec3 refractDir = refract(reflectionI, reflectionNormal, refractionEta);" << Line::End <<
			"const vec3 svRefractionTexCoord = refractDir;" << Line::End <<
			"const vec4 " << SurfaceRefractionColor << " = texture(" << cube << ", svRefractionTexCoord);";

		return true;
	}

	bool
	StandardResource::generateBindlessTransmissionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !this->declareBindlessCubes(generator, fragmentShader, "Failed to declare bindless cubemap sampler array for transmission !") )
		{
			return false;
		}

		const std::string cube = viewCube(PrefilteredCubeSlot);

		// This path uses a fixed level 3, the one roughnessLod() gives for a roughness of 0.6; the
		// material's own roughness counts only in the scene path.
		if ( !generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			/* The vertex stage writes the reflected direction for every environment transmission. */
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
				"const vec3 transmissionDir = svReflectionTexCoord;" << Line::End <<
				"const vec3 SurfaceTransmissionColor = textureLod(" << cube << ", transmissionDir, 3.0).rgb;";

			return true;
		}

		// True as soon as a reflection or a refraction exists, since both are generated before
		// this layer.
		if ( !this->environmentFrameDeclaredBefore(ComponentType::Transmission) )
		{
			this->declareEnvironmentFrame(fragmentShader);
		}

		/* The straight view ray, not bent. */
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"const vec3 transmissionDir = reflectionI;" << Line::End <<
			"const float transmissionLod = " << roughnessLod(this->roughnessInputExpression()) << ';' << Line::End <<
			"const vec3 SurfaceTransmissionColor = textureLod(" << cube << ", transmissionDir, transmissionLod).rgb;";

		return true;
	}

	// Takes the light behind the surface from the grab pass instead of a cubemap, so it needs the
	// 2D array and not the cube one. All paths that succeed define "SurfaceTransmissionColor" and
	// end with the water column, which reads "gpScreenUV".
	bool
	StandardResource::generateGrabPassTransmissionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		requireNonUniformIndexing(fragmentShader);

		if ( !declareBindlessArray(generator, fragmentShader, Bindless2DBinding, "sampler2D", Bindless2D) )
		{
			return false;
		}

		const std::string grab = table2D(GrabPassSlot);
		const std::string roughness = this->roughnessInputExpression();
		const std::string ior = MaterialUB("refractionIOR");
		// Both strings are complete statements, kept apart so that each path can emit them once.
		// For the blur, a grab pass 1024 texels wide has log2 = 10; roughness 0.5 with an index of
		// 1.25 gives 0.5 * 0.5 = 0.25, hence level 2.5.
		const std::string screenUV = "vec2 gpScreenUV = gl_FragCoord.xy / vec2(textureSize(" + grab + ", 0));";
		/* The blur grows with roughness and bending: the whole mip chain at roughness 1 and an index of 1.5, none at an index of 1. */
		const std::string blurLod = "float gpBlurLod = log2(float(textureSize(" + grab + ", 0).x)) * clamp(" + roughness + " * clamp(" + ior + " * 2.0 - 2.0, 0.0, 1.0), 0.0, 1.0);";

		// An approximation without ray or projection: the world normal's x and y push the read
		// sideways. A thickness of 1 and a normal x of 0.5 shift it by 0.015 of the width. The
		// clamp holds the coordinate just inside the image borders.
		if ( !generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
				screenUV << Line::End <<
				blurLod << Line::End <<
				"vec2 gpOffset = " << NormalWorldSpace << ".xy * " << this->volumeThicknessExpression() << " * 0.03;" << Line::End <<
				"vec2 gpRefractedUV = clamp(gpScreenUV + gpOffset, vec2(0.001), vec2(0.999));" << Line::End <<
				"const vec3 SurfaceTransmissionColor = textureLod(" << grab << ", gpRefractedUV, gpBlurLod).rgb;";

			return this->generateWaterColumnFragmentShader(generator, fragmentShader);
		}

		if ( !this->environmentFrameDeclaredBefore(ComponentType::Transmission) )
		{
			this->declareEnvironmentFrame(fragmentShader);
		}

		/* An environment capture has no screen to offset on: the rays keep their pixel, only the blur stays. */
		const auto target = generator.renderTarget();
		// Without a render target the code is generated as for a flat screen, with the offsets.
		const bool cubemap = target != nullptr && target->isCubemap();

		if ( !cubemap )
		{
			static_cast< void >(generator.declareViewUniformBlock(fragmentShader, 0));

			// Declared for flat targets alone, as the cubemap path contains no call to it.
			if ( !fragmentShader.declare(grabPassRefractionOffsetFunction()) )
			{
				return false;
			}

			// With a normal component, the mapped normal goes to view space through the transpose
			// of the matrix, which undoes a rotation. Otherwise the interpolated normal is used,
			// normalised again because interpolation shortens it.
			const std::string normalView = this->isComponentPresent(ComponentType::Normal) ?
				"normalize(transpose(" + std::string{ViewTBNMatrix} + ") * " + SurfaceNormalVector + ")" : "normalize(" + std::string{NormalViewSpace} + ")";

			// The eye is the origin of view space, so the normalised position is also the
			// direction of the incoming ray. The clip position is computed once here and shared by
			// up to three refracted rays.
			Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
				"const mat4 gpProjection = " << Tessaline::ViewUB("projectionMatrix", false) << ';' << Line::End <<
				"const vec3 gpPosView = " << PositionViewSpace << ".xyz;" << Line::End <<
				"const vec3 gpIncidentView = normalize(gpPosView);" << Line::End <<
				"const vec3 gpNormalView = " << normalView << ';' << Line::End <<
				"const vec4 gpClipHere = gpProjection * vec4(gpPosView, 1.0);";
		}

		// Must follow the block above: for a flat target the emitted code refers to its "gp"
		// constants and to the offset function.
		this->generateGrabPassRefraction(fragmentShader, grab, screenUV, blurLod, cubemap);

		return this->generateWaterColumnFragmentShader(generator, fragmentShader);
	}

	// Emits the screen coordinate, the blur level, the offsets and the final read. The cubemap
	// flag must match the one used by the caller, since without it the code expects constants that
	// are declared for flat targets alone.
	void
	StandardResource::generateGrabPassRefraction (Tessaline::FragmentShader & fragmentShader, const std::string & grab, const std::string & screenUV, const std::string & blurLod, bool cubemap) const
	{
		const std::string ior = MaterialUB("refractionIOR");
		// The ray length follows the object's scale: a thickness of 0.5 on a model scaled by 2
		// gives a ray 1 unit long. The cubemap branches never emit this statement.
		const std::string rayScale = "const vec3 gpRayScale = " + this->volumeThicknessExpression() + " * " + ModelScale + ";";
		Tessaline::Code code{fragmentShader, Tessaline::Location::Top};
		code <<
			screenUV << Line::End <<
			"/* Frosted glass: roughness -> mip level of the grab pass. */" << Line::End <<
			blurLod << Line::End;

		// Same generation-time choice and same ratios as in the cubemap refraction, but the rays
		// are then turned into screen offsets.
		if ( this->property(Dispersion) > 0.0F )
		{
			code <<
				"float baseIOR = " << ior << ';' << Line::End <<
				"const float gpSpread = (baseIOR - 1.0) * " << MaterialUB("dispersion") << " / 20.0;" << Line::End <<
				"const float gpEtaR = 1.0 / (baseIOR - gpSpread * 0.5);" << Line::End <<
				"const float gpEtaG = 1.0 / baseIOR;" << Line::End <<
				"const float gpEtaB = 1.0 / (baseIOR + gpSpread * 0.5);" << Line::End;

			if ( cubemap )
			{
				// Zero offsets let the reads below stay common to both cases. The three channels
				// then come from the same place, so a capture shows no colour fringes.
				code << "const vec2 gpOffsetR = vec2(0.0);" << Line::End << "const vec2 gpOffsetG = vec2(0.0);" << Line::End << "const vec2 gpOffsetB = vec2(0.0);" << Line::End;
			}
			else
			{
				code <<
					"const vec3 gpRefractDirR = refract(gpIncidentView, gpNormalView, gpEtaR);" << Line::End <<
					"const vec3 gpRefractDirG = refract(gpIncidentView, gpNormalView, gpEtaG);" << Line::End <<
					"const vec3 gpRefractDirB = refract(gpIncidentView, gpNormalView, gpEtaB);" << Line::End <<
					rayScale << Line::End <<
					"const vec2 gpOffsetR = grabPassRefractionOffset(gpRefractDirR, gpRayScale, gpClipHere, gpProjection);" << Line::End <<
					"const vec2 gpOffsetG = grabPassRefractionOffset(gpRefractDirG, gpRayScale, gpClipHere, gpProjection);" << Line::End <<
					"const vec2 gpOffsetB = grabPassRefractionOffset(gpRefractDirB, gpRayScale, gpClipHere, gpProjection);" << Line::End;
			}

			// Each channel is taken from its own offset and all three share one blur level. The
			// clamp is applied per channel, so near a border one may stop while the others still
			// move.
			code <<
				"const float convergR = textureLod(" << grab << ", clamp(gpScreenUV + gpOffsetR, vec2(0.001), vec2(0.999)), gpBlurLod).r;" << Line::End <<
				"const float convergG = textureLod(" << grab << ", clamp(gpScreenUV + gpOffsetG, vec2(0.001), vec2(0.999)), gpBlurLod).g;" << Line::End <<
				"const float convergB = textureLod(" << grab << ", clamp(gpScreenUV + gpOffsetB, vec2(0.001), vec2(0.999)), gpBlurLod).b;" << Line::End <<
				"const vec3 SurfaceTransmissionColor = vec3(convergR, convergG, convergB);";
		}
		else
		{
			code << "float gpEta = 1.0 / " << ior << ';' << Line::End;

			if ( cubemap )
			{
				code << "const vec2 gpOffset = vec2(0.0);" << Line::End;
			}
			else
			{
				// A ray with no exit gives a zero offset, and the pixel then shows what lies
				// straight behind it.
				code <<
					"const vec3 gpRefractDir = refract(gpIncidentView, gpNormalView, gpEta);" << Line::End <<
					rayScale << Line::End <<
					"const vec2 gpOffset = grabPassRefractionOffset(gpRefractDir, gpRayScale, gpClipHere, gpProjection);" << Line::End;
			}

			code <<
				"const vec2 gpRefractedUV = clamp(gpScreenUV + gpOffset, vec2(0.001), vec2(0.999));" << Line::End <<
				"const vec3 SurfaceTransmissionColor = textureLod(" << grab << ", gpRefractedUV, gpBlurLod).rgb;";
		}
	}

	bool
	StandardResource::generateWaterColumnFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentShader) const
	{
		// Nothing to emit is a success, not a refusal. "gpWaterColumnThickness" therefore exists
		// only in shaders of materials with depth-based opacity.
		if ( !m_depthBasedOpacity )
		{
			return true;
		}

		static_cast< void >(generator.declareViewUniformBlock(fragmentShader, 0));

		// The formula takes depth 0 as the near plane and 1 as the far plane. With near 0.1 and
		// far 100, a scene depth of 0.99 is about 9.10 units away and a water depth of 0.98 about
		// 4.77, so the column is about 4.33. The maximum with 0 covers a scene depth nearer than
		// the water. The depth is read at the unshifted "gpScreenUV", not at the refracted
		// coordinate.
		const std::string near = Tessaline::ViewUB("viewProperties", false) + ".z";
		const std::string far = Tessaline::ViewUB("viewProperties", false) + ".w";

		/* The linear depths of the scene behind and of the water surface; their difference is the column of water crossed. */
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"/* Depth-based water opacity */" << Line::End <<
			"const float gpSceneDepth = texture(" << table2D(SceneDepthSlot) << ", gpScreenUV).r;" << Line::End <<
			"const float gpNear = " << near << ';' << Line::End <<
			"const float gpFar = " << far << ';' << Line::End <<
			"const float gpLinearSceneDepth = gpNear * gpFar / (gpFar - gpSceneDepth * (gpFar - gpNear));" << Line::End <<
			"const float gpLinearWaterDepth = gpNear * gpFar / (gpFar - gl_FragCoord.z * (gpFar - gpNear));" << Line::End <<
			"const float gpWaterColumnThickness = max(gpLinearSceneDepth - gpLinearWaterDepth, 0.0);";

		return true;
	}

	// Declares the view block but neither the cube array nor its extension, which must already be
	// on the stage from the reflection.
	bool
	StandardResource::generateClearCoatReflectionFragmentShader (const Tessaline::Generator::Abstract & generator, Tessaline::LightGenerator & lightGenerator, Tessaline::FragmentShader & fragmentShader) const
	{
		if ( !generator.declareViewUniformBlock(fragmentShader, 0) )
		{
			return false;
		}

		// A clear coat roughness component takes precedence, through its shader variable;
		// otherwise the uniform value applies to the whole surface.
		const auto * coatRoughness = this->component(ComponentType::ClearCoatRoughness);
		const std::string roughness = coatRoughness != nullptr ? coatRoughness->variableName() : MaterialUB("clearCoatRoughness");

		/* "reflectionI" comes from the environment reflection, whose condition is part of this one. */
		Tessaline::Code{fragmentShader, Tessaline::Location::Top} <<
			"/* Clear coat environment reflection: the coat's OWN normal and roughness. */" << Line::End <<
			"const vec3 clearCoatNormalRaw = normalize(" << WorldTBNMatrix << " * " << SurfaceClearCoatNormal << ");" << Line::End <<
			Tessaline::LightGenerator::specularAntialiasedRoughness({"SurfaceClearCoatReflectionRoughness", "clearCoatNormalRaw", roughness}) << Line::End <<
			"const vec3 SurfaceClearCoatReflectionNormal = dot(clearCoatNormalRaw, reflectionI) > 0.0 ? -clearCoatNormalRaw : clearCoatNormalRaw;" << Line::End <<
			"const vec4 SurfaceClearCoatReflectionColor = textureLod(" << viewCube(PrefilteredCubeSlot) << ", reflect(reflectionI, SurfaceClearCoatReflectionNormal), " << roughnessLod("SurfaceClearCoatReflectionRoughness") << ");";

		// These names must match the constants emitted above, because the light generator refers
		// to them by text. The registered normal is the one turned towards the viewer: a positive
		// dot product with "reflectionI" means that the raw normal points away along the view ray,
		// so it is negated.
		lightGenerator.declareSurfaceClearCoatReflection("SurfaceClearCoatReflectionNormal", "SurfaceClearCoatReflectionColor");

		return true;
	}
}
