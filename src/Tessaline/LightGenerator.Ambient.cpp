/*
 * Writes the GLSL of the ambient pass: ambient and image-based light, reflection, refraction and
 * the layers above them. generateAmbientFragmentShader gathers the shared expression texts in one
 * AmbientTerms value and hands it to helpers that append statements to the main body. The C++ only
 * joins strings, so a surface flag decides which text the program contains and costs no test per
 * fragment. Order matters twice: later statements use constants named by earlier ones, and the
 * layers scale or add to the colour accumulated so far.
 */
#include "LightGenerator.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include "CodeGeneratorInterface.hpp"
#include "FragmentShader.hpp"
#include "Generator/Abstract.hpp"
#include "Keys.hpp"
#include "LightGeneratorText.hpp"
#include "Names.hpp"
#include "SetIndexes.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline
{
	using Declaration::Function;
	using Declaration::Sampler;
	using Keys::ShaderVariable::NormalViewSpace;
	using Keys::ShaderVariable::NormalWorldSpace;
	using Keys::ShaderVariable::PositionViewSpace;

	namespace
	{
		/** @brief The bindless arrays the image-based terms read: the view's irradiance cube and the split-sum table. */
		constexpr auto BindlessCubeArray{"uBindlessTexturesCube"};
		// The binding numbers must match the bindless set layout, because a compiled shader finds
		// an array by its set and binding and not by its name.
		constexpr auto BindlessCubeBinding{3U};
		constexpr auto Bindless2DArray{"uBindlessTextures2D"};
		constexpr auto Bindless2DBinding{1U};
		/** @brief The IBL group slot of the diffuse irradiance cubemap. */
		constexpr auto IrradianceCubemapSlot{1U};
		/** @brief The 2D slot of the split-sum environment BRDF lookup table (red the scale, green the bias). */
		constexpr auto EnvironmentBRDFSlot{3U};

		// Builds the helper that turns an optical path difference and a phase shift into RGB
		// weights. evalIridescence calls it once per interference order with both arguments
		// multiplied by the order, so the second call receives 2 * OPD and 2 * phi.
		Function
		iridescenceSensitivity ()
		{
			Function function{"evalIridescenceSensitivity", "vec3"};
			// The path difference comes in nanometres, and the factor 1.0e-9 turns it into metres.
			// At 0 the phase is 0, so each exponential is 1 and only the cosine of the shift is
			// left.
			function.addInParameter("float", "OPD");
			function.addInParameter("vec3", "shift");
			/* The spectral sensitivity of the CIE XYZ matching functions as Gaussians, evaluated in Fourier space. */
			function.addInstruction(
				"\tconst float phase = 2.0 * 3.14159265359 * OPD * 1.0e-9;\n"
				"\tconst vec3 val = vec3(5.4856e-13, 4.4201e-13, 5.2481e-13);\n"
				"\tconst vec3 pos = vec3(1.6810e+06, 1.7953e+06, 2.2084e+06);\n"
				"\tconst vec3 var = vec3(4.3278e+09, 9.3046e+09, 6.6121e+09);\n"
				"\tvec3 xyz = val * sqrt(2.0 * 3.14159265359 * var) * cos(pos * phase + shift) * exp(-phase * phase * var);\n"
				"\txyz.x += 9.7470e-14 * sqrt(2.0 * 3.14159265359 * 4.5282e+09) * cos(2.2399e+06 * phase + shift.x) * exp(-4.5282e+09 * phase * phase);\n"
				"\txyz /= 1.0685e-7;\n"
				"\tconst mat3 XYZToRec709 = mat3(3.2404542, -0.9692660, 0.0556434, -1.5371385, 1.8760108, -0.2040259, -0.4985314, 0.0415560, 1.0572252);\n"
				"\treturn XYZToRec709 * xyz;\n");

			return function;
		}

		// Builds the reflectance of a thin film lying on a base material. Light reflected at the
		// top of the film interferes with light that crossed it and came back, and the path
		// difference between them produces the colour.
		Function
		iridescence ()
		{
			Function function{"evalIridescence", "vec3"};
			function.addInParameter("float", "outsideIOR");
			function.addInParameter("float", "iridescenceIOR");
			function.addInParameter("float", "cosTheta1");
			// In nanometres. At 15 the smoothstep gives 0.5, so a film of IOR 1.3 in air is
			// treated as 1.15; at 0 the film has the IOR of the outside medium.
			function.addInParameter("float", "thickness");
			function.addInParameter("vec3", "baseF0");
			// The base IOR inverts F0 = ((n - 1) / (n + 1))^2: an F0 of 0.04 has the root 0.2, and
			// 1.2 / 0.8 gives 1.5. F0 is clamped below 1 because a root of 1 would make that
			// divisor 0, and R123 is clamped because Rs divides by 1 - R123. The return on total
			// internal reflection must stay ahead of the square root, which would otherwise take a
			// negative number.
			function.addInstruction(
				"\t/* The film fades into the outside medium below 30 nm. */\n"
				"\tconst float filmIOR = mix(outsideIOR, iridescenceIOR, smoothstep(0.0, 30.0, thickness));\n"
				"\tconst float sinTheta2Sq = (outsideIOR / filmIOR) * (outsideIOR / filmIOR) * (1.0 - cosTheta1 * cosTheta1);\n"
				"\tconst float cosTheta2Sq = 1.0 - sinTheta2Sq;\n\n"
				"\t/* Total internal reflection. */\n"
				"\tif ( cosTheta2Sq < 0.0 )\n"
				"\t{\n"
				"\t\treturn vec3(1.0);\n"
				"\t}\n\n"
				"\tconst float cosTheta2 = sqrt(cosTheta2Sq);\n\n"
				"\t/* First interface: outside medium to film. */\n"
				"\tconst float R0 = ((filmIOR - outsideIOR) / (filmIOR + outsideIOR)) * ((filmIOR - outsideIOR) / (filmIOR + outsideIOR));\n"
				"\tconst float R12 = R0 + (1.0 - R0) * pow(1.0 - cosTheta1, 5.0);\n"
				"\tconst float T121 = 1.0 - R12;\n"
				"\tconst float phi12 = filmIOR < outsideIOR ? 3.14159265359 : 0.0;\n"
				"\tconst float phi21 = 3.14159265359 - phi12;\n\n"
				"\t/* Second interface: film to base, the base IOR recovered from its F0. */\n"
				"\tconst vec3 sqrtBaseF0 = sqrt(clamp(baseF0, 0.0, 0.9999));\n"
				"\tconst vec3 baseIOR = (1.0 + sqrtBaseF0) / (1.0 - sqrtBaseF0);\n"
				"\tconst vec3 R1 = ((baseIOR - filmIOR) / (baseIOR + filmIOR)) * ((baseIOR - filmIOR) / (baseIOR + filmIOR));\n"
				"\tconst vec3 R23 = R1 + (1.0 - R1) * pow(1.0 - cosTheta2, 5.0);\n"
				"\tconst vec3 phi23 = mix(vec3(0.0), vec3(3.14159265359), lessThan(baseIOR, vec3(filmIOR)));\n\n"
				"\t/* The phase shift and the first two orders of the Airy sum. */\n"
				"\tconst float OPD = 2.0 * filmIOR * thickness * cosTheta2;\n"
				"\tconst vec3 phi = vec3(phi21) + phi23;\n"
				"\tconst vec3 R123 = clamp(R12 * R23, 1.0e-5, 0.9999);\n"
				"\tconst vec3 r123 = sqrt(R123);\n"
				"\tconst vec3 Rs = T121 * T121 * R23 / (vec3(1.0) - R123);\n"
				"\tvec3 I = R12 + Rs;\n"
				"\tvec3 Cm = Rs - T121;\n\n"
				"\tfor ( int m = 1; m <= 2; ++m )\n"
				"\t{\n"
				"\t\tCm *= r123;\n"
				"\t\tI += Cm * 2.0 * evalIridescenceSensitivity(float(m) * OPD, float(m) * phi);\n"
				"\t}\n\n"
				"\t/* Values outside the gamut are clamped. */\n"
				"\treturn max(I, vec3(0.0));\n");

			return function;
		}

		/** @brief Beer's law: the attenuation colour to the power thickness / distance. */
		std::string
		beerLaw (const LightGenerator & light)
		{
			// The floors keep the logarithm away from 0 and the division away from a zero
			// distance. A colour of 0.5 at distance 2 gives 0.5 to the power 2, or 0.25, through a
			// thickness of 4; a thickness of 0 gives exp(0) = 1, no absorption.
			return "exp(log(max((" + light.surface(SurfaceSlot::AttenuationColor) + ").rgb, vec3(0.001))) / max(" + light.surface(SurfaceSlot::AttenuationDistance) + ", 0.0001) * " +
				light.surface(SurfaceSlot::Thickness) + ")";
		}

		/** @brief Says once per process that the image-based terms are left out of the ambient programs. */
		void
		traceImageBasedLightingLeftOut ()
		{
			static std::once_flag once;

			// Programs may be generated on several threads; call_once lets one caller trace while
			// the others wait, and later calls do nothing.
			std::call_once(once, [] {
				TraceInfo{LightGenerator::TracerTag} << "No bindless texture table: the ambient programs leave out the image-based lighting terms.";
			});
		}
	}

	void
	LightGenerator::declareIridescenceFunctions (FragmentShader & fragmentShader)
	{
		/* A stage that already holds a function keeps its first declaration. */
		static_cast< void >(fragmentShader.declare(iridescenceSensitivity()));
		// Declared second because its body calls evalIridescenceSensitivity, and GLSL needs a
		// function to be declared before it is called.
		static_cast< void >(fragmentShader.declare(iridescence()));
	}

	// Returns the material's intensity, or 1.0 when it sets none, times the view's environment
	// luminance. The parentheses let callers put the text after any operator.
	std::string
	LightGenerator::scaledIBLIntensity () const
	{
		const auto & intensity = this->surface(SurfaceSlot::IBLIntensity);

		return "(" + (intensity.empty() ? std::string{"1.0"} : intensity) + " * " + ViewUB("environmentLuminance", false) + ")";
	}

	// Gives the intensity for a source with a known value of its own: the view's luminance is left
	// out and the material's intensity is divided by sourceValue. With an intensity of 3.0 and a
	// source value of 2 the result is 1.5.
	std::string
	LightGenerator::absoluteSourceIntensity (float sourceValue) const
	{
		const auto & declared = this->surface(SurfaceSlot::IBLIntensity);
		const auto intensity = declared.empty() ? std::string{"1.0"} : declared;

		// Dividing by 1 would change nothing, and a value of 0 or less cannot serve as a divisor,
		// so both give the bare intensity.
		if ( sourceValue == 1.0F || sourceValue <= 0.0F )
		{
			return "(" + intensity + ")";
		}

		return "(" + intensity + " / " + LightGeneratorText::fixedSix(sourceValue) + ")";
	}

	// Chooses between the two scales above. Reflection and refraction have separate switches and
	// values, so one can use an absolute source while the other follows the environment.
	std::string
	LightGenerator::reflectionIntensity () const
	{
		return m_useAbsoluteReflectionIntensity ? this->absoluteSourceIntensity(m_absoluteReflectionIntensity) : this->scaledIBLIntensity();
	}

	std::string
	LightGenerator::refractionIntensity () const
	{
		return m_useAbsoluteRefractionIntensity ? this->absoluteSourceIntensity(m_absoluteRefractionIntensity) : this->scaledIBLIntensity();
	}

	// Returns a suffix that begins with its operator. It must be appended to a finished product,
	// and it undoes the exposure already applied to the colours read back from the scene.
	std::string
	LightGenerator::sceneRadianceToNits ()
	{
		return " / " + ViewUB("preExposure", false);
	}

	// Returns a scalar expression for the reflectance at normal incidence. An IOR of 1.5 gives
	// (0.5 / 2.5)^2 = 0.04, the same value used when no IOR is declared.
	std::string
	LightGenerator::dielectricF0Expression () const
	{
		if ( !this->isDeclared(SurfaceFlag::IOR) )
		{
			return "0.04";
		}

		const auto & n = this->surface(SurfaceSlot::IOR);
		const auto F0 = "pow((" + n + " - 1.0) / (" + n + " + 1.0), 2.0)";

		// The specular factor is considered only along with an IOR. It can raise the reflectance,
		// so the product is capped at 1.
		if ( this->isDeclared(SurfaceFlag::KHRSpecular) )
		{
			return "min(" + F0 + " * " + this->surface(SurfaceSlot::KHRSpecularFactor) + ", 1.0)";
		}

		return F0;
	}

	// Returns two declarations: a constant called name followed by "F0", and the Fresnel colour
	// under name itself. Both land in the main body, so a name may be used once per program. The
	// cosine is expected in [0, 1]: with F0 = 0.04 and a cosine of 0.5 the Schlick form gives 0.04
	// + 0.96 * 0.03125 = 0.07.
	std::string
	LightGenerator::ambientFresnelDeclaration (const std::string & name, const std::string & F0, const std::string & cosine) const
	{
		const auto F0Name = name + "F0";
		const auto schlick = F0Name + " + (vec3(1.0) - " + F0Name + ") * pow(1.0 - " + cosine + ", 5.0)";

		std::string code = "const vec3 " + F0Name + " = " + F0 + ";\n";

		if ( this->isDeclared(SurfaceFlag::Iridescence) )
		{
			// The iridescence factor blends from the plain Fresnel at 0 to the thin film at 1,
			// with air (1.0) outside. The program must hold the functions of
			// declareIridescenceFunctions for this text to compile.
			return code + "const vec3 " + name + " = mix(" + schlick + ", evalIridescence(1.0, " + this->surface(SurfaceSlot::IridescenceIOR) + ", " + cosine + ", " +
				this->iridescenceThicknessExpression() + ", " + F0Name + "), " + this->surface(SurfaceSlot::IridescenceFactor) + ");";
		}

		return code + "const vec3 " + name + " = " + schlick + ";";
	}

	namespace
	{
		/** @brief The texts every part of the ambient pass shares, built once per program. */
		struct AmbientTerms
		{
			/** @brief The fragment colour's rgb. */
			std::string O;
			/** @brief The base colour, a vec4 (white when the material declares none). */
			std::string albedo;
			/** @brief albedo.rgb. */
			std::string Ab;
			// A scalar GLSL expression; at 1 it removes the diffuse part and makes the base colour
			// the reflectance.
			std::string metalness;
			/** @brief The occlusion factors of the diffuse terms, " * ..." each. */
			std::string occlusion;
			/** @brief " * " + diffuse weight, or empty at exactly "1.0". */
			std::string diffuseWeight;
			/** @brief The reflection colour's rgb times its amount and intensity. */
			std::string reflected;
			// When true, iblIrradiance and iblDiffuseIrradiance have been defined in the main
			// body; helpers must test it before naming them.
			bool bindless{false};
		};

		/** @brief Adds one code unit of newline-separated statements, each on its own indented line. */
		void
		addStatements (FragmentShader & fragmentShader, const std::string & comment, const std::string & statements)
		{
			// Every unit goes to the same main body, so a constant defined by one call is visible
			// to later calls and its name cannot be defined again.
			Code code{fragmentShader, Location::Main};

			if ( !comment.empty() )
			{
				code << "/* " << comment << " */" << Line::End;
			}

			LightGeneratorText::writeStatements(code, statements);
		}

		/** @brief Requires the bindless arrays and defines iblIrradiance and iblDiffuseIrradiance; false when refused. */
		bool
		declareImageBasedIrradiance (const LightGenerator & light, const Generator::Abstract & generator, FragmentShader & fragmentShader)
		{
			// The number of the set depends on which sets the program enables, so it is looked up
			// here instead of being fixed.
			const auto set = generator.setIndexes().set(SetType::PerBindless);

			if ( set == SetIndexes::Unset )
			{
				TraceError{LightGenerator::TracerTag} << "The program enables no bindless set: the ambient pass cannot read the image-based lighting !";

				return false;
			}

			// The stored entries are whole lines, hence the search for a substring. If a line
			// already names the extension, its behaviour is left as it was.
			if ( std::ranges::none_of(fragmentShader.extensions(), [] (const std::string & line) { return line.find("GL_EXT_nonuniform_qualifier") != std::string::npos; }) )
			{
				fragmentShader.setExtensionBehavior("GL_EXT_nonuniform_qualifier", "require");
			}

			// The arrays have no size in the shader, which is one of the things the extension
			// above allows. Both declarations come before any statement that reads them, and the
			// first refusal ends the function.
			if ( !fragmentShader.declare(Sampler{set, BindlessCubeBinding, "samplerCube", BindlessCubeArray, Sampler::UnsizedArray}) ||
				 !fragmentShader.declare(Sampler{set, Bindless2DBinding, "sampler2D", Bindless2DArray, Sampler::UnsizedArray}) )
			{
				return false;
			}

			const std::string worldNormal = "normalize(" + std::string{NormalWorldSpace} + ")";
			// With a grab pass the diffuse weight is left out of the text, and
			// iblDiffuseIrradiance then equals iblIrradiance.
			const bool grabPass = light.isDeclared(SurfaceFlag::Transmission) && light.isDeclared(SurfaceFlag::TransmissionRequiresGrabPass);

			// In view space the camera is the origin, so the position is also the direction from
			// the viewer. A positive dot product means the normal points away from the viewer, as
			// on the back of a leaf, and the world normal is then negated before the lookup.
			addStatements(fragmentShader, "Image-based diffuse light: the view's irradiance cubemap, the normal turned towards the viewer.",
				"const vec3 iblAmbientNormal = dot(normalize(" + std::string{NormalViewSpace} + "), " + PositionViewSpace + ".xyz) > 0.0 ? -" + worldNormal + " : " + worldNormal + ";\n"
				"const vec3 iblIrradiance = texture(" + BindlessCubeArray + "[" + ViewIBLCubeIndex(IrradianceCubemapSlot) + "], iblAmbientNormal).rgb;\n"
				"/* The diffuse weight hands the diffuse sky light to an indirect-diffuse provider (ray-traced global illumination sets it\n"
				" * to 0) so that it is not counted twice; the specular terms keep the raw irradiance. */\n"
				"const vec3 iblDiffuseIrradiance = iblIrradiance" + (grabPass ? std::string{} : " * " + ViewUB("iblDiffuseWeight", false)) + ";");

			return true;
		}

		/** @brief The suffix of the transmitted light: back to radiance from the grab pass, else the scaled IBL intensity. */
		std::string
		transmissionIntensity (const LightGenerator & light)
		{
			// Both results start with an operator and must end a product. The grab pass holds
			// scene colours that were already lit, so they are not multiplied by the environment's
			// luminance.
			if ( light.isDeclared(SurfaceFlag::TransmissionRequiresGrabPass) )
			{
				return LightGenerator::sceneRadianceToNits();
			}

			return " * " + light.scaledIBLIntensity();
		}

		/** @brief The refraction colour's rgb times its amount (and 0.96, the light the surface does not reflect at normal incidence when set). */
		std::string
		refractedColor (const LightGenerator & light, bool unreflected)
		{
			// 0.96 is 1 - 0.04. Callers that apply a Fresnel of their own pass false, so the
			// reflected share is not taken away twice.
			return "(" + light.surface(SurfaceSlot::RefractionColor) + ").rgb * " + light.surface(SurfaceSlot::RefractionAmount) + (unreflected ? " * 0.96" : "");
		}

		/** @brief NdotV of the reflection normal and the view incidence. */
		constexpr auto NdotVStatement{"const float NdotV = max(dot(reflectionNormal, -reflectionI), 0.0);"};

		/** @brief Refraction without reflection, attenuated through the volume when the material transmits. */
		void
		generateAmbientRefraction (const LightGenerator & light, FragmentShader & fragmentShader, const AmbientTerms & terms)
		{
			if ( !light.isDeclared(SurfaceFlag::Transmission) )
			{
				addStatements(fragmentShader, "Refraction.", terms.O + " += " + refractedColor(light, true) + " * " + light.refractionIntensity() + ";");

				return;
			}

			const auto & factor = light.surface(SurfaceSlot::TransmissionFactor);

			// The transmission factor blends between no absorption and the full Beer term: a
			// factor of 0.5 with an absorption of 0.25 gives 0.25 * 0.5 + 0.5 = 0.625.
			addStatements(fragmentShader, "Refraction through an absorbing volume.",
				"const vec3 beerAbsorption = " + beerLaw(light) + ";\n"
				"vec3 refrRefractedColor = " + refractedColor(light, true) + ";\n"
				"refrRefractedColor *= beerAbsorption * " + factor + " + (1.0 - " + factor + ");\n" +
				terms.O + " += refrRefractedColor * " + light.refractionIntensity() + ";");
		}

		/** @brief Glass: the refraction and the reflection mixed by the dielectric Fresnel. */
		void
		generateAmbientGlass (const LightGenerator & light, FragmentShader & fragmentShader, const AmbientTerms & terms)
		{
			// reflectionNormal and reflectionI must already be defined in the main body. The
			// refracted colour is requested without the 0.96, because the closing mix already
			// weights it by one minus the Fresnel.
			std::string code = std::string{NdotVStatement} + "\n" +
				light.ambientFresnelDeclaration("fresnelFactor", "vec3(" + light.dielectricF0Expression() + ")", "NdotV") + "\n"
				"const vec3 reflectedColor = " + terms.reflected + ";\n"
				"vec3 refractedColor = " + refractedColor(light, false) + " * " + light.refractionIntensity() + ";\n";

			if ( light.isDeclared(SurfaceFlag::Transmission) )
			{
				const auto & factor = light.surface(SurfaceSlot::TransmissionFactor);

				code += "const vec3 beerAbsorption = " + beerLaw(light) + ";\n"
					"refractedColor *= beerAbsorption * " + factor + " + (1.0 - " + factor + ");\n";
			}

			// Facing a surface of IOR 1.5 the Fresnel is 0.04, so 96 % refraction and 4 %
			// reflection are added; at grazing angles the reflection takes over.
			code += terms.O + " += mix(refractedColor, reflectedColor, fresnelFactor);";

			addStatements(fragmentShader, "Glass: refraction and reflection.", code);
		}

		/** @brief The light a transmitting surface lets through, tinted by its base colour (KHR_materials_transmission). */
		std::string
		transmittedLightStatement (const LightGenerator & light, const AmbientTerms & terms)
		{
			// The text reads transAbsorption, so each caller writes that constant just before it.
			return "vec3 transmittedLight = (" + light.surface(SurfaceSlot::TransmissionColor) + ").rgb * transAbsorption * " + terms.Ab + ";";
		}

		/** @brief A reflecting surface that transmits the rest of the light. */
		void
		generateAmbientReflectionTransmission (const LightGenerator & light, FragmentShader & fragmentShader, const AmbientTerms & terms)
		{
			// The Fresnel share goes to the reflection and the rest to the transmitted light, so
			// the two weights sum to 1 when the transmission factor is 1. The constants
			// transAbsorption and transmittedLight are also written by the thin-surface layer,
			// which runs only without reflection, so they are never defined twice.
			addStatements(fragmentShader, "Reflection and transmission.",
				std::string{NdotVStatement} + "\n" +
				light.ambientFresnelDeclaration("fresnelDielectric", "vec3(" + light.dielectricF0Expression() + ")", "NdotV") + "\n"
				"const vec3 reflectedColor = " + terms.reflected + ";\n"
				"const vec3 transAbsorption = " + beerLaw(light) + ";\n" +
				transmittedLightStatement(light, terms) + "\n" +
				terms.O + " += reflectedColor * fresnelDielectric;\n" +
				terms.O + " += transmittedLight * " + light.surface(SurfaceSlot::TransmissionFactor) + " * (vec3(1.0) - fresnelDielectric)" + transmissionIntensity(light) + ";");
		}

		/** @brief The reflection with the image-based light: the thin film, the plain Schlick term, or the split sum. */
		void
		generateAmbientReflection (const LightGenerator & light, FragmentShader & fragmentShader, const AmbientTerms & terms)
		{
			// Each path below defines iblF0, NdotV and reflectedColor before it splits. The clear
			// coat may read reflectedColor afterwards, so a new path has to keep that name.
			const auto & metalness = terms.metalness;
			std::string code;

			/* F0: from the IOR (scaled by the specular layer), else 0.5, mixed towards the base colour by the metalness. */
			if ( light.isDeclared(SurfaceFlag::IOR) )
			{
				const auto & n = light.surface(SurfaceSlot::IOR);
				std::string dielectric = "vec3(iblDielectricF0)";

				if ( light.isDeclared(SurfaceFlag::KHRSpecular) )
				{
					// The colour and strength of the specular layer are applied before the
					// metalness mix, so they leave a full metal unchanged. The cap keeps the
					// reflectance at 1 or below.
					dielectric = "min(vec3(iblDielectricF0) * (" + light.surface(SurfaceSlot::KHRSpecularColorFactor) + ").rgb * " + light.surface(SurfaceSlot::KHRSpecularFactor) + ", vec3(1.0))";
				}

				// With an IOR of 1.5, a base colour of 0.8 and a metalness of 0.5, the mix lies
				// halfway between 0.04 and 0.8, at 0.42.
				code = "const float iblDielectricF0 = pow((" + n + " - 1.0) / (" + n + " + 1.0), 2.0);\n"
					"const vec3 iblF0 = mix(" + dielectric + ", " + terms.Ab + ", " + metalness + ");\n";
			}
			else
			{
				code = "const vec3 iblF0 = mix(vec3(0.5), " + terms.Ab + ", " + metalness + ");\n";
			}

			code += std::string{NdotVStatement} + "\n"
				"const vec3 reflectedColor = " + terms.reflected + ";\n";

			const auto S = light.scaledIBLIntensity();

			if ( light.isDeclared(SurfaceFlag::Iridescence) )
			{
				code += light.ambientFresnelDeclaration("fresnelIBL", "iblF0", "NdotV") + "\n" + terms.O + " += reflectedColor * fresnelIBL;";

				if ( terms.bindless )
				{
					/* The diffuse light is the energy the Fresnel leaves. */
					code += "\n" + terms.O + " += " + terms.Ab + " * (1.0 - " + metalness + ") * (vec3(1.0) - fresnelIBL) * iblDiffuseIrradiance * " + S + terms.occlusion + ";";
				}

				addStatements(fragmentShader, "Reflection through a thin film.", code);

				return;
			}

			if ( !terms.bindless )
			{
				// Without the lookup table the reflection falls back to Schlick's term alone. The
				// names iblIrradiance and iblDiffuseIrradiance do not exist here, so no diffuse
				// light is added.
				code += "const vec3 fresnelIBL = iblF0 + (1.0 - iblF0) * pow(1.0 - NdotV, 5.0);\n" + terms.O + " += reflectedColor * fresnelIBL;";

				addStatements(fragmentShader, "Reflection.", code);

				return;
			}

			// The table returns a scale and a bias for F0, and what they leave below 1 is the
			// energy lost to a single bounce. For F0 = 0.04, scale 0.9 and bias 0.05: iblFssEss =
			// 0.086, iblEms = 0.05, iblFavg = 0.0857 and iblFmsEms about 0.0004, leaving about
			// 0.914 of the base colour for diffuse light. The divisor 21 comes from averaging
			// Schlick's term over the hemisphere with a cosine weight.
			code += "const vec2 iblEnvBRDF = texture(" + std::string{Bindless2DArray} + "[" + std::to_string(EnvironmentBRDFSlot) + "], vec2(NdotV, clamp(" + LightGenerator::AmbientFilteredRoughness + ", 0.0, 1.0))).rg;\n"
				"const vec3 iblFssEss = iblF0 * iblEnvBRDF.x + iblEnvBRDF.y;\n"
				"const float iblEms = 1.0 - (iblEnvBRDF.x + iblEnvBRDF.y);\n"
				"const vec3 iblFavg = iblF0 + (vec3(1.0) - iblF0) / 21.0;\n"
				"const vec3 iblFmsEms = iblEms * iblFssEss * iblFavg / (vec3(1.0) - iblFavg * iblEms);\n"
				"const vec3 iblKD = " + terms.Ab + " * (1.0 - " + metalness + ") * max(vec3(1.0) - iblFssEss - iblFmsEms, vec3(0.0));\n" +
				terms.O + " += iblFssEss * reflectedColor;\n" +
				terms.O + " += iblFmsEms * iblIrradiance * " + S + ";\n" +
				terms.O + " += iblKD" + terms.occlusion + " * iblDiffuseIrradiance * " + S + ";";

			addStatements(fragmentShader, "Image-based reflection: split sum with multiple-scattering compensation.", code);
		}

		/** @brief The clear coat over a reflecting surface: it dims what lies below by its Fresnel and adds its own reflection. */
		void
		generateAmbientClearCoat (const LightGenerator & light, FragmentShader & fragmentShader, const AmbientTerms & terms)
		{
			if ( !light.isDeclared(SurfaceFlag::ClearCoat) )
			{
				return;
			}

			// Either text may be empty, in which case the coat uses the normal or the reflected
			// colour of the surface below.
			const auto & normal = light.surface(SurfaceSlot::ClearCoatReflectionNormal);
			const auto & color = light.surface(SurfaceSlot::ClearCoatReflectionColor);
			const auto coatColor = color.empty() ? std::string{"reflectedColor"} :
				"(" + color + ").rgb * " + light.surface(SurfaceSlot::ReflectionAmount) + " * " + light.reflectionIntensity();

			// The dimming must precede the addition, or the coat would dim its own reflection.
			// Seen head on with a factor of 1, the coat has a Fresnel of 0.04, so 0.96 of the
			// light below remains.
			addStatements(fragmentShader, "Clear coat.",
				"const float ccFactor = " + light.surface(SurfaceSlot::ClearCoatFactor) + ";\n"
				"const vec3 ccReflNormal = " + (normal.empty() ? std::string{"reflectionNormal"} : normal) + ";\n"
				"const vec3 ccReflColor = " + coatColor + ";\n"
				"const float ccNdotV = max(dot(ccReflNormal, -reflectionI), 0.0);\n"
				"const vec3 ccFresnel = vec3(0.04) + (vec3(1.0) - vec3(0.04)) * pow(1.0 - ccNdotV, 5.0);\n" +
				terms.O + " *= (vec3(1.0) - ccFactor * ccFresnel);\n" +
				terms.O + " += ccReflColor * ccFactor * ccFresnel;");
		}

		/** @brief Emission, subsurface fill, sheen and thin-surface transmission, in that order. */
		void
		generateAmbientLayers (const LightGenerator & light, FragmentShader & fragmentShader, const AmbientTerms & terms)
		{
			/* Emission. */
			if ( const auto & amount = light.surface(SurfaceSlot::AutoIlluminationAmount); !amount.empty() )
			{
				const auto & color = light.surface(SurfaceSlot::AutoIlluminationColor);
				// An amount without its own emission colour makes the surface glow in its base
				// colour.
				const auto emissive = light.isDeclared(SurfaceFlag::AutoIllumination) && !color.empty() ? color : terms.albedo;
				const auto & strength = light.surface(SurfaceSlot::EmissiveStrength);

				addStatements(fragmentShader, "Emission.", terms.O + " += (" + emissive + ").rgb * " + amount + (strength.empty() ? std::string{} : " * " + strength) + ";");
			}

			/* Subsurface fill. */
			if ( light.isDeclared(SurfaceFlag::Subsurface) )
			{
				// A thickness of 0.2 lets 0.8 of the subsurface colour through; with no thickness
				// declared half is used.
				const auto fill = light.isDeclared(SurfaceFlag::SubsurfaceThickness) ? "(1.0 - " + light.surface(SurfaceSlot::SubsurfaceThickness) + ")" : std::string{"0.5"};

				addStatements(fragmentShader, "Subsurface fill.",
					"const vec3 sssAmbient = (" + light.surface(SurfaceSlot::SubsurfaceColor) + ").rgb * " + light.surface(SurfaceSlot::SubsurfaceIntensity) + " * " + fill + ";\n" +
					terms.O + " += sssAmbient * " + terms.Ab + ";");
			}

			/* Sheen: the base dimmed by the sheen's albedo, a fraction of the sheen colour added. */
			if ( light.isDeclared(SurfaceFlag::Sheen) )
			{
				// The whole sum so far is scaled, emission and subsurface fill included. A
				// roughness of 0.5 gives a DFG of 0.157 * 0.5 + 0.04 = 0.1185, and a sheen colour
				// whose largest channel is 1 then keeps 0.8815 of the light below.
				addStatements(fragmentShader, "Sheen.",
					"const vec3 sheenAmbientColor = (" + light.surface(SurfaceSlot::SheenColor) + ").rgb;\n"
					"const float sheenAmbientRoughness = " + light.surface(SurfaceSlot::SheenRoughness) + ";\n"
					"const float sheenAmbientDFG = 0.157 * sheenAmbientRoughness + 0.04;\n"
					"const float sheenAmbientScaling = 1.0 - max(max(sheenAmbientColor.r, sheenAmbientColor.g), sheenAmbientColor.b) * sheenAmbientDFG;\n" +
					terms.O + " = " + terms.O + " * sheenAmbientScaling + sheenAmbientColor * " + terms.Ab + " * 0.1;");
			}

			/* Thin-surface transmission. */
			if ( light.isDeclared(SurfaceFlag::Transmission) && !light.isDeclared(SurfaceFlag::Refraction) && !light.isDeclared(SurfaceFlag::Reflection) )
			{
				// Comes after the sheen, so the transmitted light is not dimmed by it. The cosine
				// is named transNdotV, and the Fresnel weight removes the part that the surface
				// reflects.
				addStatements(fragmentShader, "Thin-surface transmission.",
					"const vec3 transAbsorption = " + beerLaw(light) + ";\n" +
					transmittedLightStatement(light, terms) + "\n"
					"const float transNdotV = max(dot(reflectionNormal, -reflectionI), 0.0);\n" +
					light.ambientFresnelDeclaration("fresnelT", "vec3(" + light.dielectricF0Expression() + ")", "transNdotV") + "\n" +
					terms.O + " += transmittedLight * " + light.surface(SurfaceSlot::TransmissionFactor) + " * (vec3(1.0) - fresnelT)" + transmissionIntensity(light) + ";");
			}
		}
	}

	// Adds the whole ambient pass to a fragment shader whose colour variable is
	// m_fragmentColorName. The shared texts, occlusion and weights are settled first, then exactly
	// one main term is chosen from the reflection, refraction and transmission flags, and the
	// layers are put on top.
	bool
	LightGenerator::generateAmbientFragmentShader (Generator::Abstract & generator, FragmentShader & fragmentShader) const
	{
		/* 1. The thin film the Fresnel terms mix in. */
		if ( this->isDeclared(SurfaceFlag::Iridescence) )
		{
			// Must come before any Fresnel text is written, since ambientFresnelDeclaration tests
			// the same flag to emit a call to evalIridescence.
			declareIridescenceFunctions(fragmentShader);
		}

		AmbientTerms terms;
		terms.O = m_fragmentColorName + ".rgb";
		terms.albedo = this->albedoShaderExpression();
		// The parentheses are needed because the base colour may be a whole expression; without
		// them .rgb would bind to its last operand.
		terms.Ab = "(" + terms.albedo + ").rgb";
		terms.metalness = this->metalnessShaderExpression();
		terms.bindless = generator.isFlagEnabled(Generator::UseBindlessTextures);

		/* 2. The ambient diffuse base: the albedo over pi. */
		const auto ambientBase = "(" + terms.albedo + " * 0.3183098862)";
		const auto ambientIntensity = this->ambientLightIntensity();

		/* 3. The view's diffuse irradiance, only through the bindless table. */
		if ( terms.bindless )
		{
			if ( !declareImageBasedIrradiance(*this, generator, fragmentShader) )
			{
				return true;
			}
		}
		else
		{
			traceImageBasedLightingLeftOut();
		}

		/* 4. The occlusion of the diffuse terms. */
		if ( const auto & sample = this->surface(SurfaceSlot::AmbientOcclusion); this->isDeclared(SurfaceFlag::AmbientOcclusion) && !sample.empty() )
		{
			const auto & declared = this->surface(SurfaceSlot::AmbientOcclusionIntensity);

			// The intensity fades the effect: a sample of 0.4 at an intensity of 0.5 gives
			// mix(1.0, 0.4, 0.5) = 0.7, and at 0 the sample has no influence.
			addStatements(fragmentShader, "Ambient occlusion.", "const float iblAmbientAO = mix(1.0, " + sample + ", " + (declared.empty() ? std::string{"1.0"} : declared) + ");");
			terms.occlusion = " * iblAmbientAO";
		}

		if ( const auto & vertexColor = this->surface(SurfaceSlot::VertexColor); !vertexColor.empty() )
		{
			addStatements(fragmentShader, "The vertex colour's alpha: a baked occlusion.", "const float vegetationAmbientAO = " + vertexColor + ".a;");
			// Appended rather than assigned, so that both occlusions multiply when a material has
			// the two of them.
			terms.occlusion += " * vegetationAmbientAO";
		}

		/* 5. The diffuse weight. */
		if ( const auto weight = this->diffuseWeightShaderExpression(); weight != "1.0" )
		{
			// The text is compared, not a number, so the factor is dropped only for the literal
			// "1.0".
			terms.diffuseWeight = " * " + weight;
		}

		/* 6. The main term, by what the material declares. */
		const bool reflection = this->isDeclared(SurfaceFlag::Reflection);
		const bool refraction = this->isDeclared(SurfaceFlag::Refraction);
		const bool transmission = this->isDeclared(SurfaceFlag::Transmission);
		// Built for every material but used only by the reflection paths, where the colour and the
		// amount are declared.
		terms.reflected = "(" + this->surface(SurfaceSlot::ReflectionColor) + ").rgb * " + this->surface(SurfaceSlot::ReflectionAmount) + " * " + this->reflectionIntensity();

		// A purely diffuse material, or one that only transmits, takes this path; its transmitted
		// light follows in the layers.
		if ( !reflection && !refraction )
		{
			std::string code = terms.O + " += " + ambientBase + ".rgb * (" + this->ambientLightColor() + ".rgb * " + ambientIntensity + ")" + terms.occlusion + terms.diffuseWeight + ";";

			if ( terms.bindless )
			{
				// A second diffuse source added to the ambient light, under the same occlusion and
				// diffuse weight.
				code += "\n" + terms.O + " += " + terms.Ab + " * iblDiffuseIrradiance * " + ViewUB("environmentLuminance", false) + terms.occlusion + terms.diffuseWeight + ";";
			}

			addStatements(fragmentShader, "Ambient light.", code);
		}
		else if ( !reflection )
		{
			generateAmbientRefraction(*this, fragmentShader, terms);
		}
		else
		{
			// Refraction is tested before transmission because the glass path handles transmission
			// itself through Beer's law. A material with all three flags therefore takes the glass
			// path.
			if ( refraction )
			{
				generateAmbientGlass(*this, fragmentShader, terms);
			}
			else if ( transmission )
			{
				generateAmbientReflectionTransmission(*this, fragmentShader, terms);
			}
			else
			{
				generateAmbientReflection(*this, fragmentShader, terms);
			}

			// Runs after the main term, whose light it dims, and before the layers, so emission,
			// subsurface fill and sheen are not dimmed by the coat.
			generateAmbientClearCoat(*this, fragmentShader, terms);
		}

		/* 7.-10. The layers over the main term. */
		generateAmbientLayers(*this, fragmentShader, terms);

		return true;
	}
}
